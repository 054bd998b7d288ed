#include "keyplan.h"

#include <cmath>
#include <cstdio>

namespace vlrsql {
namespace {

// How much each kind of limit is taken to narrow a walk, for the estimates
// SQLite weighs plans by.
constexpr double kEqualShare = 0.05;
constexpr double kOneBoundShare = 0.3;
constexpr double kTwoBoundsShare = 0.1;
// Sorting rows in memory against reading them from the file.
constexpr double kSortWeight = 0.1;

int find_offered(const std::vector<Offered>& offered, int column, bool (*fits)(ConstraintOp)) {
  for (std::size_t i = 0; i < offered.size(); ++i) {
    const Offered& o = offered[i];
    if (o.usable && o.column == column && fits(o.op)) return static_cast<int>(i);
  }
  return -1;
}

bool is_equal(ConstraintOp op) { return op == ConstraintOp::kEqual; }
bool is_lower(ConstraintOp op) { return op == ConstraintOp::kGreater || op == ConstraintOp::kGreaterEqual; }
bool is_upper(ConstraintOp op) { return op == ConstraintOp::kLess || op == ConstraintOp::kLessEqual; }

// Whether walking the order as the plan does gives the rows as ordering
// asks: the terms name consecutive components from one the equalities fix
// or the first free one, each a whole number, whose order is SQL's (a
// STRING's is not, nor a date's, where a stored number that is no date
// shows as a number before every text), and each as the walk gives it, forward in the key's direction
// or all backward. Going backward is left to walks without bounds.
bool gives_order(const WalkOrder& order, const Plan& plan, const std::vector<Ordering>& ordering, bool& backward) {
  if (ordering.empty()) return false;
  for (std::size_t start = 0; start <= static_cast<std::size_t>(plan.equal) && start < order.columns.size(); ++start) {
    if (start + ordering.size() > order.columns.size()) break;
    const bool against = ordering[0].descending != order.descending[start];
    bool fits = true;
    for (std::size_t t = 0; fits && t < ordering.size(); ++t) {
      const std::size_t c = start + t;
      fits = ordering[t].column == order.columns[c] && order.kinds[c] == ComponentKind::kWhole &&
             (ordering[t].descending != order.descending[c]) == against;
    }
    if (fits && against &&
        (plan.equal > 0 || plan.lower != ConstraintOp::kOther || plan.upper != ConstraintOp::kOther)) {
      fits = false;
    }
    if (fits) {
      backward = against;
      return true;
    }
  }
  return false;
}

Plan plan_for(const std::vector<WalkOrder>& orders, int index, const std::vector<Offered>& offered,
              const std::vector<Ordering>& ordering, double table_rows) {
  const WalkOrder& order = orders[static_cast<std::size_t>(index)];
  Plan plan;
  plan.order = index;
  double rows = table_rows;
  for (std::size_t c = 0; c < order.columns.size(); ++c) {
    const int found = find_offered(offered, order.columns[c], is_equal);
    if (found < 0 || (order.kinds[c] == ComponentKind::kString && !offered[static_cast<std::size_t>(found)].binary)) {
      break;
    }
    plan.arguments.push_back(found);
    ++plan.equal;
    rows *= kEqualShare;
  }
  if (order.unique && static_cast<std::size_t>(plan.equal) == order.components) rows = 1;
  if (static_cast<std::size_t>(plan.equal) < order.columns.size()) {
    const std::size_t c = static_cast<std::size_t>(plan.equal);
    auto bound = [&](bool (*fits)(ConstraintOp)) {
      const int found = find_offered(offered, order.columns[c], fits);
      if (found < 0 || (order.kinds[c] == ComponentKind::kString && !offered[static_cast<std::size_t>(found)].binary)) {
        return -1;
      }
      return found;
    };
    const int lower = bound(is_lower);
    const int upper = bound(is_upper);
    if (lower >= 0) {
      plan.lower = offered[static_cast<std::size_t>(lower)].op;
      plan.arguments.push_back(lower);
    }
    if (upper >= 0) {
      plan.upper = offered[static_cast<std::size_t>(upper)].op;
      plan.arguments.push_back(upper);
    }
    if (lower >= 0 && upper >= 0) rows *= kTwoBoundsShare;
    else if (lower >= 0 || upper >= 0) rows *= kOneBoundShare;
  }
  plan.ordered = gives_order(order, plan, ordering, plan.backward);
  plan.rows = std::max(rows, 1.0);
  return plan;
}

// What a plan costs to read, with the sort SQLite would add when the walk
// does not give the order.
double cost_of(const Plan& plan, bool wants_order) {
  double cost = plan.rows;
  if (wants_order && !plan.ordered) cost += kSortWeight * plan.rows * std::log2(plan.rows + 1);
  return cost;
}

}  // namespace

std::string Plan::encode() const {
  std::string text = std::to_string(order) + " " + std::to_string(equal) + " " +
                     std::to_string(static_cast<int>(lower)) + " " + std::to_string(static_cast<int>(upper)) + " " +
                     (backward ? "1" : "0");
  return text;
}

std::optional<Plan> Plan::decode(const std::string& text) {
  Plan plan;
  int lower = 0, upper = 0, backward = 0;
  if (std::sscanf(text.c_str(), "%d %d %d %d %d", &plan.order, &plan.equal, &lower, &upper, &backward) != 5) {
    return std::nullopt;
  }
  auto op = [](int code) {
    return code >= 0 && code <= static_cast<int>(ConstraintOp::kOther) ? static_cast<ConstraintOp>(code)
                                                                       : ConstraintOp::kOther;
  };
  plan.lower = op(lower);
  plan.upper = op(upper);
  plan.backward = backward != 0;
  if (plan.equal < 0) return std::nullopt;
  return plan;
}

Plan choose_plan(const std::vector<WalkOrder>& orders, const std::vector<Offered>& offered,
                 const std::vector<Ordering>& ordering, double table_rows) {
  Plan best;
  best.rows = std::max(table_rows, 1.0);
  const bool wants_order = !ordering.empty();
  double best_cost = cost_of(best, wants_order);
  for (std::size_t i = 0; i < orders.size(); ++i) {
    Plan plan = plan_for(orders, static_cast<int>(i), offered, ordering, table_rows);
    if (plan.arguments.empty() && !plan.ordered) continue;
    // A key walk reads its entries as well as the records: a little dearer.
    const double cost = cost_of(plan, wants_order) * (orders[i].key < 0 ? 1.0 : 1.1);
    if (cost < best_cost) {
      best = plan;
      best_cost = cost;
    }
  }
  return best;
}

}  // namespace vlrsql

/*
 * Turns the labels of a parsed filter into field references and works out the value type of its
 * nodes, stopping at the first fault. bind_filter clears the binding, brackets the work with the
 * resolver's begin_annotation and end_annotation, and lets a Binder fill the binding. Fields are
 * bound before nodes are typed, because a field node takes its type from the reference already
 * made for it. References are stored in the order of the tree's fields, so a field node's value
 * indexes both lists. On failure the references gathered so far go back to the resolver.
 */
#include "filter/filter_binding.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "host/alloc.h"
#include "filter/filter_lexer.h"
#include "host/recordlayout.h"

namespace filter {
namespace {

// Strides beyond this exceed any record: an element past the first one then
// lies outside the record whatever the exact figure.
constexpr std::int64_t kStrideCap = std::int64_t{1} << 31;

// One array level: its number of elements and the distance in bytes between neighbours. Subscripts
// count from 1, so subscript s moves the offset by (s - 1) * stride.
struct Dimension {
  std::int32_t count;
  std::int64_t stride;
};

// A field of the layout as a filter may read it.
struct LocatedField {
  // Points into the layout and is not owned. It stays null until a label matches, which is how
  // find notices a second match.
  const HostFieldDesc* item = nullptr;
  int item_number = 0;
  std::vector<Dimension> dimensions;  // of the enclosing groups, outermost first, then its own
};

// The declared label may fill its array without a terminator, so its length is bounded by the
// array size.
bool same_label(const char (&declared)[kLayoutTextSize], const std::string& label) {
  return same_ignoring_case(std::string_view(declared, strnlen(declared, kLayoutTextSize)), label);
}

// Row-major strides: the last subscript steps by one element.
void append_dimensions(const HostFieldDesc& item, std::vector<Dimension>& out) {
  // The declared count is clamped so that a bad layout cannot index past the dimensions array.
  const int count = std::clamp<int>(item.dimension_count, 0, kMaxDimensions);
  const std::size_t first = out.size();
  out.resize(first + static_cast<std::size_t>(count));
  std::int64_t stride = std::clamp<std::int64_t>(item.element_size, 0, kStrideCap);
  // Runs from the last dimension to the first, each stride being the size of everything inside it.
  // Dimensions 3 and 4 with 2-byte elements give strides 8 and 2.
  for (int k = count - 1; k >= 0; --k) {
    out[first + static_cast<std::size_t>(k)] = Dimension{item.dimensions[k], stride};
    // Both factors stay within 2^31, so the product fits 64 bits before the cap is applied. A
    // negative dimension counts as zero here; element_offset refuses it later.
    stride = std::min(stride * std::max(item.dimensions[k], 0), kStrideCap);
  }
}

std::string type_name(ValueType type) {
  switch (type) {
    case ValueType::kNumber: return "a number";
    case ValueType::kText: return "a text";
    default: return "a condition";
  }
}

// Does the work of one bind_filter call. It keeps references only, so the tree, file, resolver and
// binding must outlive it.
class Binder {
 public:
  Binder(const FilterTree& tree, const HostFCB& file, FieldResolver& resolver, FilterBinding& binding)
      : tree_(tree), file_(file), resolver_(resolver), binding_(binding) {}

  std::optional<FilterError> bind() {
    // An index outside the node array means there is no root to evaluate.
    if (tree_.root >= tree_.nodes.size()) return type_error(0, "the filter is empty");
    binding_.fields.reserve(tree_.fields.size());  // so keeping a reference cannot fail
    for (const FieldName& name : tree_.fields) {
      if (auto error = bind_field(name)) return error;
    }
    // Sized once, before any node is typed, so the reference that type_node holds into this array
    // stays valid.
    binding_.types.resize(tree_.nodes.size(), ValueType::kNone);
    // Children precede their parents in the node array.
    for (std::uint32_t i = 0; i < tree_.nodes.size(); ++i) {
      if (auto error = type_node(i)) return error;
    }
    ValueType root = binding_.types[tree_.root];
    // A number may stand as the whole filter, since evaluation reads it as "is not zero"; a text
    // has no such reading.
    if (root == ValueType::kText) {
      return type_error(tree_.node(tree_.root).position, "the filter is a text; compare it with something");
    }
    return std::nullopt;
  }

 private:
  // Looks through the whole layout instead of stopping at the first match, because a second field
  // with the same label makes the name ambiguous.
  std::optional<FilterError> find(const FieldName& name, LocatedField& found) {
    const class_descriptor* layout = ClassDesc(file_.layout);
    // Without a layout the count is zero, and any label ends as an unknown field.
    const int count = layout == nullptr ? 0 : layout->NFields();
    // Groups enclosing the item being looked at, with their last member.
    std::vector<std::pair<int, int>> groups;
    for (int i = 1; i <= count; ++i) {
      const HostFieldDesc* item = layout->FieldDesc(i);
      if (item == nullptr) break;
      while (!groups.empty() && groups.back().second < i) groups.pop_back();
      if (same_label(item->label, name.label)) {
        if (found.item != nullptr) {
          return filter_error(FilterFault::kAmbiguousField, name.position,
                              "the label " + name.label + " names more than one field");
        }
        found.item = item;
        found.item_number = i;
        // Group dimensions go in before the field's own, so subscripts are written outermost
        // first. The groups still on the stack are the ones that enclose item i.
        for (const auto& group : groups) append_dimensions(*layout->FieldDesc(group.first), found.dimensions);
        append_dimensions(*item, found.dimensions);
      }
      // Pushed only after the label test, so a group does not count as enclosing itself.
      if (item->type == host::type::kGroup) {
        // A group at item 3 with 2 members is kept as (3, 5) and popped when item 6 is reached.
        // The clamp keeps the last member within the layout.
        groups.emplace_back(i, i + std::clamp(item->members, 0, count - i));
      }
    }
    if (found.item == nullptr) {
      return filter_error(FilterFault::kUnknownField, name.position, "no field is labelled " + name.label);
    }
    return std::nullopt;
  }

  // The element's offset in the record, or nullopt with error set.
  std::optional<std::int64_t> element_offset(const FieldName& name, const LocatedField& field,
                                             std::optional<FilterError>& error) {
    const std::vector<Dimension>& dims = field.dimensions;
    // True for a field without dimensions as well, since all_of holds for an empty list. Such a
    // field, or an array of one element at each level, may be named without subscripts.
    const bool single = std::all_of(dims.begin(), dims.end(), [](const Dimension& d) { return d.count == 1; });
    if (name.subscripts.empty() && single) return field.item->offset;
    if (name.subscripts.size() != dims.size()) {
      std::string want = dims.empty()      ? "no subscripts"
                         : dims.size() == 1 ? "1 subscript"
                                            : std::to_string(dims.size()) + " subscripts";
      error = filter_error(FilterFault::kSubscript, name.position, name.label + " takes " + want);
      return std::nullopt;
    }
    const std::int64_t limit = file_.record_length;
    std::int64_t offset = field.item->offset;
    // With a field at offset 10 and strides 8 and 2, the subscripts [2, 3] give 10 + 1 * 8 + 2 * 2
    // = 22.
    for (std::size_t k = 0; k < dims.size(); ++k) {
      const std::uint32_t subscript = name.subscripts[k];
      // The count is tested for being below 1 first, as a negative count cast to unsigned would
      // admit huge subscripts. Subscript 0 does not get this far: the parser accepts whole numbers
      // from 1 only.
      if (dims[k].count < 1 || subscript > static_cast<std::uint32_t>(dims[k].count)) {
        error = filter_error(FilterFault::kSubscript, name.position,
                             "subscript " + std::to_string(k + 1) + " of " + name.label + " is " +
                                 std::to_string(subscript) + ", beyond its " +
                                 std::to_string(std::max(dims[k].count, 0)) + " elements");
        return std::nullopt;
      }
      // Terms stay below 2^62 and the sum is checked as it grows.
      offset += static_cast<std::int64_t>(subscript - 1) * dims[k].stride;
      // Terms are never negative, so an offset past the record length cannot come back. Stopping
      // here also keeps the sum from overflowing.
      if (offset > limit) break;
    }
    return offset;
  }

  // Checks type, size and offset before allocating, so these failures have nothing to release.
  // From the allocation on, the reference must end either in the binding or back with the
  // resolver.
  std::optional<FilterError> bind_field(const FieldName& name) {
    LocatedField field;
    if (auto error = find(name, field)) return error;
    const HostFieldDesc& item = *field.item;
    const ValueType type = value_type_of(item.type);
    if (type == ValueType::kNone) {
      return filter_error(FilterFault::kUnreadableField, name.position,
                          "the field " + name.label + " is of type " + std::to_string(item.type) +
                              ", which has no value in a filter");
    }
    const std::int32_t size = bytes_read(item.type, item.element_size);
    if (size < 0) {
      return filter_error(FilterFault::kOutsideRecord, name.position,
                          "the field " + name.label + " is declared too small for its type");
    }
    std::optional<FilterError> error;
    std::optional<std::int64_t> offset = element_offset(name, field, error);
    if (!offset) return error;
    // The reference holds a 32-bit offset. Without this test an offset of 2^32 + 4 would be
    // narrowed to 4 and point at another field.
    if (*offset < std::numeric_limits<std::int32_t>::min() || *offset > std::numeric_limits<std::int32_t>::max()) {
      return outside(name);
    }

    auto* ufo = static_cast<Ufo*>(host::allocate(sizeof(Ufo)));
    if (ufo == nullptr) return filter_error(FilterFault::kOutOfMemory, name.position, "out of memory");
    *ufo = Ufo{file_.record, file_.record_length, static_cast<std::int32_t>(*offset), size,
               item.type, item.decimals, field.item_number};
    // The resolver decides first; the host then makes sure the element does
    // not run past the end of the record either.
    const bool inside = resolver_.check_field(ufo) == 1 && file_.record != nullptr &&
                        ufo->offset >= 0 && ufo->offset <= ufo->record_length - size;
    // The end is tested by subtracting the size from the record length, which cannot overflow the
    // way offset + size could. With a record of 100 bytes and a size of 8, offset 92 passes and 93
    // does not.
    if (!inside) {
      resolver_.release_field(ufo);
      return outside(name);
    }
    binding_.fields.push_back(ufo);
    return std::nullopt;
  }

  FilterError outside(const FieldName& name) {
    return filter_error(FilterFault::kOutsideRecord, name.position,
                        "the field " + name.label + " does not lie inside the record buffer");
  }

  // Relies on the children having been typed already. Sets the node's own type first, then checks
  // its operands; an error discards the whole binding, so a type set too early does no harm.
  std::optional<FilterError> type_node(std::uint32_t index) {
    const FilterNode& node = tree_.node(index);
    ValueType& type = binding_.types[index];
    auto child_type = [&](std::uint32_t i) { return binding_.types[tree_.child(node, i)]; };
    auto child_position = [&](std::uint32_t i) { return tree_.node(tree_.child(node, i)).position; };
    // Checks one operand and reports a mismatch at that operand's position. With
    // number_is_condition a number passes too, as in "A AND B = 2".
    auto need = [&](std::uint32_t i, ValueType wanted, bool number_is_condition = false) -> std::optional<FilterError> {
      ValueType got = child_type(i);
      if (got == wanted || (number_is_condition && got == ValueType::kNumber)) return std::nullopt;
      return type_error(child_position(i), "expected " + type_name(wanted) + ", found " + type_name(got));
    };
    switch (node.op) {
      case FilterOp::kNumber: type = ValueType::kNumber; return std::nullopt;
      case FilterOp::kText: type = ValueType::kText; return std::nullopt;
      case FilterOp::kField: type = value_type_of(binding_.fields[node.value]->type); return std::nullopt;
      case FilterOp::kOr:
      case FilterOp::kAnd:
      case FilterOp::kNot:
        type = ValueType::kCondition;
        for (std::uint32_t i = 0; i < node.child_count; ++i) {
          if (auto error = need(i, ValueType::kCondition, true)) return error;
        }
        return std::nullopt;
      case FilterOp::kCompare:
      case FilterOp::kBetween:
      case FilterOp::kIn: {
        type = ValueType::kCondition;
        const ValueType first = child_type(0);
        // Only the first operand needs this test: a condition further on differs from the type of
        // the first and fails in the loop below.
        if (first == ValueType::kCondition) {
          return type_error(child_position(0), "a condition cannot be compared; compare numbers or texts");
        }
        for (std::uint32_t i = 1; i < node.child_count; ++i) {
          if (child_type(i) != first) {
            return type_error(child_position(i), "cannot compare " + type_name(first) + " with " +
                                                     type_name(child_type(i)));
          }
        }
        return std::nullopt;
      }
      case FilterOp::kContains:
        type = ValueType::kCondition;
        if (auto error = need(0, ValueType::kText)) return error;
        return need(1, ValueType::kText);
      case FilterOp::kNegate: type = ValueType::kNumber; return need(0, ValueType::kNumber);
      case FilterOp::kUpper:
      case FilterOp::kLower:
      case FilterOp::kTrim: type = ValueType::kText; return need(0, ValueType::kText);
      case FilterOp::kLength: type = ValueType::kNumber; return need(0, ValueType::kText);
    }
    return std::nullopt;
  }

  static FilterError type_error(std::uint32_t position, const std::string& what) {
    return filter_error(FilterFault::kType, position, what);
  }

  const FilterTree& tree_;
  const HostFCB& file_;
  FieldResolver& resolver_;
  FilterBinding& binding_;
};

}  // namespace

std::optional<FilterError> bind_filter(const FilterTree& tree, const HostFCB& file, FieldResolver& resolver,
                                       FilterBinding& binding) {
  // The binding may still hold references from an earlier call; they go back to the resolver
  // before new ones are made.
  release_binding(binding, resolver);
  std::optional<FilterError> error;
  resolver.begin_annotation();
  try {
    error = Binder(tree, file, resolver, binding).bind();
  } catch (const std::bad_alloc&) {
    // Caught here so that end_annotation still follows begin_annotation and the references already
    // stored are released. Position 0 says that no character of the text is to blame.
    error = filter_error(FilterFault::kOutOfMemory, 0, "out of memory annotating the filter");
  }
  resolver.end_annotation();
  if (error) release_binding(binding, resolver);
  return error;
}

void release_binding(FilterBinding& binding, FieldResolver& resolver) {
  for (Ufo* field : binding.fields) resolver.release_field(field);
  // Emptying the lists means a second release finds nothing to hand back.
  binding = FilterBinding{};
}

}  // namespace filter

/*
 * Turns a declaration built up call by call into the linked blocks that the driver's entry works
 * on. Fields and groups are appended to one flat list of items while a stack of levels tracks the
 * running end of each open group; taking the image closes the groups and fixes the sizes. A
 * DeclaredFile copies the image's texts into its own members, points the key, memo and file blocks
 * at them, and passes the same file block to the entry for each statement until its destructor
 * detaches it.
 */
#include "program/declare.h"

#include <cstring>

#include "host/strings.h"
#include "program/logout.h"
#include "program/statements.h"

namespace program {
namespace {

// Cuts text that does not fit and ends it with a zero, so a field of 4 bytes keeps 3 characters.
// The size must be at least 1, because size - 1 is unsigned and would wrap.
void copy_text(char* destination, std::size_t size, const std::string& text) {
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(destination, text.data(), n);
  destination[n] = '\0';
}


HostFieldDesc make_item(const std::string& label, std::uint8_t type, std::int32_t element_size,
                        const std::vector<std::int32_t>& dimensions, std::int32_t offset) {
  HostFieldDesc item{};
  copy_text(item.label, sizeof item.label, label);
  item.type = type;
  item.element_size = element_size;
  item.offset = offset;
  int count = 0;
  for (std::int32_t d : dimensions) {
    // Dimensions past kMaxDimensions are dropped, which keeps the write inside the item's fixed
    // array.
    if (count == kMaxDimensions) break;
    item.dimensions[count++] = d;
  }
  item.dimension_count = static_cast<std::int8_t>(count);
  return item;
}

}  // namespace

FileDeclaration::FileDeclaration(std::string file_name) : file_name_(std::move(file_name)) {
  // Item 0 stands for the whole record and level 0 belongs to it, so the first declared field gets
  // number 1.
  items_.push_back(make_item("RECORD", host::type::kGroup, 0, {}, 0));
  levels_.push_back(Level{0, 0});
}

FileDeclaration& FileDeclaration::driver_options(std::string text) {
  options_ = std::move(text);
  return *this;
}
FileDeclaration& FileDeclaration::owner(std::string password) {
  owner_.assign(password);
  // Wipes the by-value parameter once it is stored; a string the caller still holds is not
  // reached.
  host::wipe(password);
  return *this;
}
FileDeclaration& FileDeclaration::option_bits(std::uint8_t bits) {
  option_bits_ = bits;
  return *this;
}
FileDeclaration& FileDeclaration::host_flags(std::uint32_t flags) {
  host_flags_ = flags;
  return *this;
}
FileDeclaration& FileDeclaration::name_form(std::int32_t form) {
  name_form_ = form;
  return *this;
}
FileDeclaration& FileDeclaration::record_length(std::int32_t length) {
  record_length_ = length;
  return *this;
}
FileDeclaration& FileDeclaration::record_type(std::uint8_t type) {
  items_[0].type = type;
  return *this;
}
FileDeclaration& FileDeclaration::without_key_array() {
  key_array_ = false;
  return *this;
}

int FileDeclaration::field(FieldDeclaration decl) {
  Level& level = levels_.back();
  std::int32_t offset = decl.offset == kNextOffset ? level.running : decl.offset;
  HostFieldDesc item = make_item(decl.label, decl.type, decl.element_size, decl.dimensions, offset);
  copy_text(item.external_name, sizeof item.external_name, decl.external_name);
  copy_text(item.picture, sizeof item.picture, decl.picture);
  item.decimals = decl.decimals;
  // A field placed below the running end overlays earlier ones and leaves the end where it is.
  // With the end at 8, one 4-byte element at 8 moves it to 12, while one at offset 0 leaves 8.
  if (offset >= level.running) level.running = offset + element_count(item) * item.element_size;
  items_.push_back(item);
  return static_cast<int>(items_.size()) - 1;
}

int FileDeclaration::begin_group(std::string label, std::vector<std::int32_t> dimensions,
                                 std::int32_t offset) {
  std::int32_t start = offset == kNextOffset ? levels_.back().running : offset;
  items_.push_back(make_item(label, host::type::kGroup, 0, dimensions, start));
  int item = static_cast<int>(items_.size()) - 1;
  // The new level starts at the group's own offset, so the offsets of members count from the start
  // of the record, not of the group. The group's element size stays 0 until end_group.
  levels_.push_back(Level{item, start});
  return item;
}

void FileDeclaration::end_group() {
  // Level 0 is never popped, so a call without an open group does nothing.
  if (levels_.size() < 2) return;
  Level level = levels_.back();
  levels_.pop_back();
  HostFieldDesc& group = items_[static_cast<std::size_t>(level.item)];
  // The size of one occurrence: a group at 4 whose members end at 12 gets 8, and with an element
  // count of 3 the parent's end moves to 4 + 3 * 8 = 28.
  group.element_size = level.running - group.offset;
  // Counts every item added since the group began, those of nested groups included: group item 2
  // in a list of 5 has 2 members.
  group.members = static_cast<std::int32_t>(items_.size()) - level.item - 1;
  Level& parent = levels_.back();
  if (group.offset >= parent.running) {
    parent.running = group.offset + element_count(group) * group.element_size;
  }
}

int FileDeclaration::key(KeyDeclaration decl) {
  keys_.push_back(std::move(decl));
  return static_cast<int>(keys_.size()) - 1;
}

int FileDeclaration::memo(MemoDeclaration decl) {
  memos_.push_back(std::move(decl));
  return static_cast<int>(memos_.size()) - 1;
}

DeclarationImage FileDeclaration::image() const {
  // Works on a copy, so groups still open in this declaration stay open and it can be extended
  // afterwards.
  FileDeclaration d = *this;
  while (d.levels_.size() > 1) d.end_group();
  // Item 0 never passes through end_group, so its extent is set here, before the items are moved
  // out.
  d.items_[0].members = static_cast<std::int32_t>(d.items_.size()) - 1;
  d.items_[0].element_size = d.levels_[0].running;
  DeclarationImage image;
  image.name_form = d.name_form_ == kTextLengthPrefixed || d.name_form_ == kTextZeroTerminated ? d.name_form_ : 0;
  // The length byte goes in front of the name: "DEMO" becomes five bytes, the first of them 4.
  image.name = image.name_form == kTextLengthPrefixed
                   ? std::string(1, static_cast<char>(d.file_name_.size())) + d.file_name_
                   : d.file_name_;
  image.options = d.options_;
  image.owner = d.owner_;
  image.option_bits = d.option_bits_;
  image.host_flags = d.host_flags_;
  image.record_length = d.record_length_.value_or(d.levels_[0].running);
  image.items = std::move(d.items_);
  image.key_array = d.key_array_;
  image.keys = std::move(d.keys_);
  image.memos = std::move(d.memos_);
  return image;
}

DeclaredFile::DeclaredFile(const FileDeclaration& declaration) : DeclaredFile(declaration.image()) {}

DeclaredFile::DeclaredFile(const DeclarationImage& d)
    : name_(d.name), options_(d.options), owner_(d.owner) {
  const std::int32_t length = d.record_length;
  if (!d.items.empty()) layout_ = std::make_unique<class_descriptor>(d.items);
  // The extra byte keeps the buffer non-empty, so the record pointer is valid even for a length of
  // zero or less.
  record_.assign(static_cast<std::size_t>(length > 0 ? length : 0) + 1, 0);
  // A non-zero name form is handed over in place of the length.
  const std::int32_t name_length = d.name_form != 0 ? d.name_form : static_cast<std::int32_t>(name_.size());

  // All texts are in place before any block takes a pointer to them; a vector that grew later
  // would move its strings and leave the blocks dangling.
  key_texts_.reserve(d.keys.size());
  for (const KeyDeclaration& decl : d.keys) {
    key_texts_.push_back(KeyBlock{decl.name, decl.second_name, decl.components});
  }
  for (std::size_t i = 0; i < d.keys.size(); ++i) {
    KeyBlock& texts = key_texts_[i];
    auto block = std::make_unique<HostKCB>();
    *block = HostKCB{};
    block->name = texts.name.c_str();
    block->name_length = static_cast<std::int32_t>(texts.name.size());
    block->second_name = texts.second_name.c_str();
    block->second_name_length = static_cast<std::int32_t>(texts.second_name.size());
    block->flags = d.keys[i].flags;
    block->component_count = static_cast<std::uint8_t>(texts.components.size());
    block->components = texts.components.empty() ? nullptr : texts.components.data();
    block->file = &fcb_;
    // keys_ owns the blocks, and key_array_ is the plain pointer array handed to the driver. Each
    // block is allocated on its own, so its address holds while both vectors grow.
    key_array_.push_back(block.get());
    keys_.push_back(std::move(block));
  }

  memo_texts_.reserve(d.memos.size());
  for (const MemoDeclaration& decl : d.memos) memo_texts_.push_back(MemoTexts{decl.name, decl.second_name});
  for (std::size_t i = 0; i < d.memos.size(); ++i) {
    auto block = std::make_unique<HostMemoBlock>();
    *block = HostMemoBlock{};
    block->name = memo_texts_[i].name.c_str();
    block->name_length = static_cast<std::int32_t>(memo_texts_[i].name.size());
    block->second_name = memo_texts_[i].second_name.c_str();
    block->second_name_length = static_cast<std::int32_t>(memo_texts_[i].second_name.size());
    block->flags = d.memos[i].flags;
    block->size = d.memos[i].size;
    memo_array_.push_back(block.get());
    memos_.push_back(std::move(block));
  }

  // Filled in last, because the array pointers and counts are final only once the vectors above
  // have stopped growing.
  fcb_.name = name_.c_str();
  fcb_.name_length = name_length;
  fcb_.driver_options = options_.c_str();
  fcb_.driver_options_length = static_cast<std::int32_t>(options_.size());
  fcb_.owner = owner_.c_str();
  fcb_.owner_length = static_cast<std::int32_t>(owner_.size());
  fcb_.option_bits = d.option_bits;
  fcb_.host_flags = d.host_flags;
  fcb_.key_count = static_cast<std::uint8_t>(keys_.size());
  fcb_.memo_count = static_cast<std::uint8_t>(memos_.size());
  fcb_.record_length = length;
  fcb_.layout = layout_.get();
  fcb_.keys = d.key_array && !key_array_.empty() ? key_array_.data() : nullptr;
  fcb_.memos = memo_array_.empty() ? nullptr : memo_array_.data();
  fcb_.record = record_.data();
}

DeclaredFile::~DeclaredFile() {
  forget_logout_file(&fcb_);
  // Without an open table no driver state is attached, and there is nothing to detach.
  if (fcb_.open_table == nullptr) return;
  try {
    run(host::Op::kDetach, {}, {0});
  } catch (...) {
    // A destructor must not throw; the state is lost with the declaration.
  }
}

Result DeclaredFile::run(host::Op operation, std::vector<std::string> strings,
                         std::vector<std::intptr_t> words) {
  std::size_t base = host::string_stack_depth();
  // Pushed last to first, so that string 1 ends on top.
  for (auto it = strings.rbegin(); it != strings.rend(); ++it) {
    Hst$PushString(it->data(), static_cast<std::int32_t>(it->size()));
  }
  Result result;
  result.value = run_operation(operation, &fcb_, std::move(words));
  // Whatever lies above the starting depth is taken as the operation's text. With nothing there
  // the text stays unset, which differs from an empty text.
  if (host::string_stack_depth() > base) {
    HostText text = Hst$PopTemp();
    result.text = std::string(text.address == nullptr ? "" : text.address,
                              static_cast<std::size_t>(text.length));
    // Released only after the bytes have been copied into the result.
    Hst$freestr(text.address);
  }
  while (host::string_stack_depth() > base) Hst$freestr(Hst$PopTemp().address);
  result.state = host::error_state();
  result.error = result.state.number;
  return result;
}

Result DeclaredFile::run_on_key(host::Op operation, int key, std::vector<std::string> strings,
                                std::vector<std::intptr_t> words) {
  // A position out of range throws from at() here, before any string is pushed.
  words.insert(words.begin(), reinterpret_cast<std::intptr_t>(this->key(key)));
  return run(operation, std::move(strings), std::move(words));
}

}  // namespace program

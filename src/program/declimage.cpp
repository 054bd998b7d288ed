// Taking a declaration from the host's blocks, and carrying it as bytes.
#include "host/strings.h"
#include "program/declare.h"
#include "program/wire.h"

namespace program {
namespace {

constexpr std::uint32_t kImageMagic = 0x564C5244;  // "DRLV"
// Bounds a decoded image keeps to, so that bytes from elsewhere cannot ask
// for more than a declaration can have.
constexpr std::uint32_t kMaxItems = 65536;
constexpr std::uint32_t kMaxKeys = 255;
constexpr std::uint32_t kMaxComponents = 255;

std::string host_text(const char* address, std::int32_t length) {
  if (address == nullptr) return {};
  return std::string(host::text_start(address, length), static_cast<std::size_t>(host::text_length(address, length)));
}

// The raw bytes of a HostFCB's name as the declaration gave them.
std::string name_bytes(const HostFCB& file) {
  if (file.name == nullptr) return {};
  const std::int32_t length = host::text_length(file.name, file.name_length);
  if (file.name_length == kTextLengthPrefixed) return std::string(file.name, static_cast<std::size_t>(length) + 1);
  return std::string(file.name, static_cast<std::size_t>(length));
}

}  // namespace

DeclarationImage DeclarationImage::of(const HostFCB& file) {
  DeclarationImage image;
  image.name = name_bytes(file);
  image.name_form = file.name_length == kTextZeroTerminated || file.name_length == kTextLengthPrefixed
                        ? file.name_length
                        : 0;
  image.options = host_text(file.driver_options, file.driver_options_length);
  if (file.owner != nullptr) {
    image.owner.assign({host::text_start(file.owner, file.owner_length),
                        static_cast<std::size_t>(host::text_length(file.owner, file.owner_length))});
  }
  image.option_bits = file.option_bits;
  image.host_flags = file.host_flags;
  image.record_length = file.record_length;
  if (const class_descriptor* layout = ClassDesc(file.layout); layout != nullptr) {
    for (int item = 0; item <= layout->NFields(); ++item) {
      if (const HostFieldDesc* desc = layout->FieldDesc(item); desc != nullptr) image.items.push_back(*desc);
    }
  }
  image.key_array = file.keys != nullptr;
  for (int k = 0; k < file.key_count; ++k) {
    KeyDeclaration key;
    if (const HostKCB* block = file.keys == nullptr ? nullptr : file.keys[k]; block != nullptr) {
      key.name = host_text(block->name, block->name_length);
      key.second_name = host_text(block->second_name, block->second_name_length);
      key.flags = block->flags;
      if (block->components != nullptr) {
        key.components.assign(block->components, block->components + block->component_count);
      }
    }
    image.keys.push_back(std::move(key));
  }
  for (int m = 0; file.memos != nullptr && m < file.memo_count; ++m) {
    const HostMemoBlock* block = file.memos[m];
    if (block == nullptr) continue;
    image.memos.push_back(MemoDeclaration{host_text(block->name, block->name_length), block->size, block->flags,
                                   host_text(block->second_name, block->second_name_length)});
  }
  return image;
}

std::string DeclarationImage::encode() const {
  wire::Writer out;
  out.put(kImageMagic).text(name).put(name_form).text(options).text(owner.view()).put(option_bits);
  out.put(host_flags).put(record_length).put(static_cast<std::uint32_t>(items.size()));
  for (const HostFieldDesc& item : items) out.raw(item);
  out.put(static_cast<std::uint8_t>(key_array ? 1 : 0)).put(static_cast<std::uint32_t>(keys.size()));
  for (const KeyDeclaration& key : keys) {
    out.text(key.name).text(key.second_name).put(key.flags);
    out.put(static_cast<std::uint32_t>(key.components.size()));
    for (std::int32_t component : key.components) out.put(component);
  }
  out.put(static_cast<std::uint32_t>(memos.size()));
  for (const MemoDeclaration& memo : memos) {
    out.text(memo.name).text(memo.second_name).put(memo.size).put(memo.flags);
  }
  return out.bytes();
}

std::optional<DeclarationImage> DeclarationImage::decode(std::string_view bytes) {
  wire::Reader in(bytes);
  DeclarationImage image;
  std::uint32_t magic = 0, count = 0;
  std::uint8_t key_array = 0;
  if (!in.get(magic) || magic != kImageMagic) return std::nullopt;
  in.text(image.name);
  in.get(image.name_form);
  in.text(image.options);
  std::string owner;
  in.text(owner);
  image.owner.assign(owner);
  host::wipe(owner);
  in.get(image.option_bits);
  in.get(image.host_flags);
  in.get(image.record_length);
  if (!in.get(count) || count > kMaxItems) return std::nullopt;
  image.items.resize(count);
  for (HostFieldDesc& item : image.items) in.raw(item);
  in.get(key_array);
  image.key_array = key_array != 0;
  if (!in.get(count) || count > kMaxKeys) return std::nullopt;
  image.keys.resize(count);
  for (KeyDeclaration& key : image.keys) {
    std::uint32_t components = 0;
    in.text(key.name);
    in.text(key.second_name);
    in.get(key.flags);
    if (!in.get(components) || components > kMaxComponents) return std::nullopt;
    key.components.resize(components);
    for (std::int32_t& component : key.components) in.get(component);
  }
  if (!in.get(count) || count > kMaxKeys) return std::nullopt;
  image.memos.resize(count);
  for (MemoDeclaration& memo : image.memos) {
    in.text(memo.name);
    in.text(memo.second_name);
    in.get(memo.size);
    in.get(memo.flags);
  }
  if (!in.at_end()) return std::nullopt;
  for (HostFieldDesc& item : image.items) {
    if (item.dimension_count < 0 || item.dimension_count > kMaxDimensions) return std::nullopt;
    item.label[kLayoutTextSize - 1] = '\0';
    item.external_name[kLayoutTextSize - 1] = '\0';
    item.picture[kPictureSize - 1] = '\0';
  }
  const bool name_fits = image.name_form != kTextLengthPrefixed ||
                         (!image.name.empty() && static_cast<unsigned char>(image.name[0]) + 1u <= image.name.size());
  const bool form_known = image.name_form == 0 || image.name_form == kTextZeroTerminated ||
                          image.name_form == kTextLengthPrefixed;
  if (!name_fits || !form_known) return std::nullopt;
  return image;
}

}  // namespace program

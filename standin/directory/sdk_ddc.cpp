// DDCReadToBuffer and DDCCloseContextIteration: every value of the requested attributes of a
// context's current object, as an array of AVAs followed by the names and values they point to.
#include <cstring>

#include "directory/dir_store.h"

using namespace kovodir;

namespace {

// Rounds a length up to the next multiple of 8.
constexpr uint64_t align8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// One value to hand out.
struct Item {
  const Attribute* attribute;
  uint32_t syntax;
  std::string bytes;
};

// Returns the requested names, comma-separated, for the record.
std::string describeNames(const char16_t* const* names) {
  std::string out;
  for (size_t i = 0; names != nullptr && names[i] != nullptr; ++i) {
    if (i != 0) out += ',';
    out += printable(names[i]);
  }
  return out;
}

}  // namespace

// Reads every value of the requested attributes of the current object into buffer; returns 0,
// -603, -649 (iteration left open), -641, -606 or -699.
int32_t DDCReadToBuffer(VemContext context, const DDCReadRequest* request, uint32_t mode,
                        uint64_t bufferSize, uint64_t bufferLimit, void* buffer,
                        uint32_t* count) {
  DirLock lock;
  State& s = state();
  int32_t code = 0;
  if (takeFailure(s, "DDCReadToBuffer", &code)) return code;
  std::string line = "DDCReadToBuffer ctx=" + std::to_string(context);
  if (request != nullptr) line += " names=" + describeNames(request->names);
  line += " size=" + std::to_string(bufferSize);
  auto finish = [&](int32_t rc, const std::string& extra = std::string()) {
    recordCall(s, line + " -> " + std::to_string(rc) + extra);
    return rc;
  };
  if (count != nullptr) *count = 0;
  if (request == nullptr || request->kind != 1 || request->names == nullptr ||
      buffer == nullptr || count == nullptr) {
    return finish(KOVODIR_ERR_BAD_ARGUMENT);
  }
  Context* ctx = findContext(s, context);
  if (ctx == nullptr) return finish(KOVODIR_ERR_BAD_CONTEXT);
  if (ctx->iterating) return finish(KOVODIR_ERR_ITERATION_OPEN);
  if (ctx->entry < 0) return finish(VEM_ERR_NO_SUCH_ENTRY);
  const Entry& entry = s.directory.entries[ctx->entry];

  std::vector<Item> items;
  std::vector<const Attribute*> attributes;  // in order, each once
  for (size_t n = 0; request->names[n] != nullptr; ++n) {
    const Attribute* a = findAttribute(entry, request->names[n]);
    if (a == nullptr) continue;
    bool seen = false;
    for (const Attribute* b : attributes) seen = seen || b == a;
    if (seen) continue;
    attributes.push_back(a);
    const uint32_t syntax = attributeSyntax(a->name);
    for (const std::string& v : a->values) {
      Item item{a, syntax, {}};
      if (!valueBytes(v, syntax, &item.bytes)) valueBytes(v, VEM_SYNTAX_OCTETS, &item.bytes);
      items.push_back(std::move(item));
    }
  }
  if (items.empty()) return finish(VEM_ERR_NO_MORE_VALUES);

  // Layout: the AVAs, then each attribute's UTF-16 name once, then each value (strings with a
  // terminator after the counted length), every part 8-byte aligned.
  std::vector<std::u16string> names;
  uint64_t needed = align8(items.size() * sizeof(AVA));
  for (const Attribute* a : attributes) {
    std::u16string name;
    utf8ToUtf16(a->name, &name);
    needed += align8((name.size() + 1) * 2);
    names.push_back(std::move(name));
  }
  for (const Item& item : items) {
    needed += align8(item.bytes.size() + (item.syntax == VEM_SYNTAX_STRING ? 2 : 0));
  }
  const uint64_t room = bufferSize < bufferLimit ? bufferSize : bufferLimit;
  if (needed > room) {
    ctx->iterating = true;
    return finish(VEM_ERR_BUFFER_TOO_SMALL, " needed=" + std::to_string(needed));
  }

  auto* base = static_cast<unsigned char*>(buffer);
  std::memset(base, 0, needed);
  auto* avas = reinterpret_cast<AVA*>(base);
  uint64_t at = align8(items.size() * sizeof(AVA));
  std::vector<const char16_t*> namePointers;
  for (const std::u16string& name : names) {
    std::memcpy(base + at, name.c_str(), (name.size() + 1) * 2);
    namePointers.push_back(reinterpret_cast<const char16_t*>(base + at));
    at += align8((name.size() + 1) * 2);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    size_t which = 0;
    while (attributes[which] != item.attribute) ++which;
    AVA& ava = avas[i];
    ava.syntax = item.syntax;
    ava.valueLength = static_cast<uint32_t>(item.bytes.size());
    ava.name = namePointers[which];
    ava.value = base + at;
    if (!item.bytes.empty()) std::memcpy(base + at, item.bytes.data(), item.bytes.size());
    at += align8(item.bytes.size() + (item.syntax == VEM_SYNTAX_STRING ? 2 : 0));
  }
  *count = static_cast<uint32_t>(items.size());
  return finish(0, " count=" + std::to_string(items.size()));
}

// Ends the read iteration of a context; returns 0 or -606.
int32_t DDCCloseContextIteration(VemContext context) {
  DirLock lock;
  State& s = state();
  int32_t code = 0;
  if (takeFailure(s, "DDCCloseContextIteration", &code)) return code;
  Context* ctx = findContext(s, context);
  const int32_t rc = ctx == nullptr ? KOVODIR_ERR_BAD_CONTEXT : 0;
  if (ctx != nullptr) ctx->iterating = false;
  recordCall(s, "DDCCloseContextIteration ctx=" + std::to_string(context) + " -> " +
                    std::to_string(rc));
  return rc;
}

// The stand-in provider's contexts and objects: handle tables under one lock, each context and
// object belonging to the client that made it. A context carries the partition key that its
// creating thread had set and the keys of its started signature and verification; an object
// may carry key material, which is cleared when the object goes.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/provider_identifiers.h"
#include "provider_keys.h"

namespace provider_standin {
namespace {

// The stand-in's own partition key: a fixture of the stand-in (never a module's), the same in
// every process so that a server and a client in different processes agree by default.
constexpr uint8_t kStandinPartitionKey[PROVIDER_PARTITION_KEY_LENGTH] = {
    0x6B, 0x6F, 0x76, 0x6F, 0x2D, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x2D, 0x69, 0x6E, 0x2D, 0x70, 0x61,
    0x72, 0x74, 0x69, 0x74, 0x69, 0x6F, 0x6E, 0x2D, 0x6B, 0x65, 0x79, 0x2D, 0x30, 0x30, 0x30, 0x31};

// Returns the stand-in's own partition key material.
KeyMaterial standinPartitionKey() {
  KeyMaterial key;
  key.kind = KeyKind::Partition;
  std::memcpy(key.algorithm, PEXA_OID_BRT_AES256CBCPad, PEXA_OID_LENGTH);
  key.algorithmLength = PEXA_OID_LENGTH;
  std::memcpy(key.bytes, kStandinPartitionKey, PROVIDER_PARTITION_KEY_LENGTH);
  key.length = PROVIDER_PARTITION_KEY_LENGTH;
  return key;
}

// The partition key that the calling thread's next contexts get.
thread_local KeyMaterial threadPartitionKey = standinPartitionKey();

// A context: its client, its partition key and its objects in use.
struct Context {
  uint64_t client = 0;
  KeyMaterial partition;
  uint64_t partitionObject = 0;  // 0 until first asked for
  uint64_t keyUse[static_cast<uint32_t>(KeyUse::Count)] = {};
};

// An object, where it lives, and its key material.
struct Object {
  uint64_t client;
  uint64_t context;
  KeyMaterial key;
};

// The handle tables; handles are never 0 and never reused.
struct Handles {
  std::mutex lock;
  std::map<uint64_t, Context> contexts;
  std::map<uint64_t, Object> objects;
  uint64_t next = 0x1000;
};

// Returns the stand-in's handle tables.
Handles& handles() {
  // Never destroyed, for the same reason as the call state: unload hooks run after exit.
  static Handles* tables = new Handles;
  return *tables;
}

// Erases every object matching the predicate; the caller holds the lock.
template <typename Match>
void eraseObjects(Handles& tables, Match match) {
  for (auto it = tables.objects.begin(); it != tables.objects.end();) {
    it = match(it->second) ? tables.objects.erase(it) : std::next(it);
  }
}

// Returns the client's context, or null; the caller holds the lock.
Context* findContext(Handles& tables, uint64_t client, uint64_t context) {
  auto found = tables.contexts.find(context);
  return found != tables.contexts.end() && found->second.client == client ? &found->second
                                                                          : nullptr;
}

// Returns the object when it lives in the client's context, or null; the caller holds the lock.
Object* findObject(Handles& tables, uint64_t client, uint64_t context, uint64_t object) {
  auto found = tables.objects.find(object);
  return found != tables.objects.end() && found->second.client == client &&
                 found->second.context == context
             ? &found->second
             : nullptr;
}

// Makes an object in a context; the caller holds the lock and has checked the context.
uint64_t addObject(Handles& tables, uint64_t client, uint64_t context, const KeyMaterial& key) {
  const uint64_t object = tables.next++;
  tables.objects[object] = Object{client, context, key};
  return object;
}

// The failure a test set for the next call of one operation.
struct OperationFailure {
  std::mutex lock;
  std::string operation;  // empty: none
  int32_t code = 0;
};

// Returns the pending operation failure, never destroyed.
OperationFailure& operationFailure() {
  static OperationFailure* failure = new OperationFailure;
  return *failure;
}

}  // namespace

// Takes the pending failure when it is set for the operation; returns whether it was.
bool takeOperationFailure(const char* operation, int32_t* code) {
  OperationFailure& failure = operationFailure();
  std::lock_guard guard(failure.lock);
  if (failure.operation.empty() || failure.operation != operation) return false;
  *code = failure.code;
  failure.operation.clear();
  return true;
}

// Opens a context for client with the calling thread's partition key; returns its handle.
uint64_t openContext(uint64_t client) {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  const uint64_t context = tables.next++;
  Context& record = tables.contexts[context];
  record.client = client;
  record.partition = threadPartitionKey;
  return context;
}

// Returns whether the context is open and the client's.
bool contextOf(uint64_t client, uint64_t context) {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  return findContext(tables, client, context) != nullptr;
}

// Closes a context of the client with its objects; returns whether it was the client's.
bool closeContext(uint64_t client, uint64_t context) {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  if (findContext(tables, client, context) == nullptr) return false;
  tables.contexts.erase(context);
  eraseObjects(tables, [context](const Object& object) { return object.context == context; });
  return true;
}

// Destroys an object of the client's context; returns whether it was there. The context's
// partition key object is made again when it is asked for next.
bool destroyObject(uint64_t client, uint64_t context, uint64_t object) {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  if (findObject(tables, client, context, object) == nullptr) return false;
  tables.objects.erase(object);
  if (Context* record = findContext(tables, client, context);
      record != nullptr && record->partitionObject == object) {
    record->partitionObject = 0;
  }
  return true;
}

// Drops the client's contexts and objects.
void forgetHandles(uint64_t client) {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  for (auto it = tables.contexts.begin(); it != tables.contexts.end();) {
    it = it->second.client == client ? tables.contexts.erase(it) : std::next(it);
  }
  eraseObjects(tables, [client](const Object& object) { return object.client == client; });
}

void resetHandles() {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  tables.contexts.clear();
  tables.objects.clear();
}

// Makes a key object in the client's context; returns its handle, or 0.
uint64_t newKeyObject(uint64_t client, uint64_t context, const KeyMaterial& key) {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  if (findContext(tables, client, context) == nullptr) return 0;
  return addObject(tables, client, context, key);
}

// Copies an object's key material; false when the object is not in the client's context.
bool keyOf(uint64_t client, uint64_t context, uint64_t object, KeyMaterial* key) {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  const Object* found = findObject(tables, client, context, object);
  if (found == nullptr) return false;
  *key = found->key;
  return true;
}

// Returns the context's partition key object, made on first use; 0 for a foreign context.
uint64_t partitionKeyObject(uint64_t client, uint64_t context) {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  Context* record = findContext(tables, client, context);
  if (record == nullptr) return 0;
  if (record->partitionObject == 0) {
    record->partitionObject = addObject(tables, client, context, record->partition);
  }
  return record->partitionObject;
}

// Remembers the key of a started use of the context; false for a foreign context.
bool startKeyUse(uint64_t client, uint64_t context, KeyUse use, uint64_t object) {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  Context* record = findContext(tables, client, context);
  if (record == nullptr) return false;
  record->keyUse[static_cast<uint32_t>(use)] = object;
  return true;
}

// Takes the key of a started use of the context; false when none was started.
bool takeKeyUse(uint64_t client, uint64_t context, KeyUse use, uint64_t* object) {
  Handles& tables = handles();
  std::lock_guard guard(tables.lock);
  Context* record = findContext(tables, client, context);
  if (record == nullptr) return false;
  uint64_t& started = record->keyUse[static_cast<uint32_t>(use)];
  if (started == 0) return false;
  *object = started;
  started = 0;
  return true;
}

}  // namespace provider_standin

// Makes an object without key material in the client's context; returns its handle, or 0.
uint64_t provider_standin_new_object(uint64_t client, uint64_t context) {
  return provider_standin::newKeyObject(client, context, provider_standin::KeyMaterial{});
}

// Returns the number of open contexts.
size_t provider_standin_context_count() {
  auto& tables = provider_standin::handles();
  std::lock_guard guard(tables.lock);
  return tables.contexts.size();
}

// Returns the number of live objects.
size_t provider_standin_object_count() {
  auto& tables = provider_standin::handles();
  std::lock_guard guard(tables.lock);
  return tables.objects.size();
}

// Sets the calling thread's partition key for its later contexts; false for a long identifier.
bool provider_standin_set_partition_key(const uint8_t* key, const uint8_t* algorithm,
                                        uint32_t algorithmLength) {
  if (key == nullptr || algorithm == nullptr ||
      algorithmLength > provider_standin::KEY_ALGORITHM_ROOM) {
    return false;
  }
  provider_standin::KeyMaterial partition;
  partition.kind = provider_standin::KeyKind::Partition;
  std::memcpy(partition.algorithm, algorithm, algorithmLength);
  partition.algorithmLength = algorithmLength;
  std::memcpy(partition.bytes, key, PROVIDER_PARTITION_KEY_LENGTH);
  partition.length = PROVIDER_PARTITION_KEY_LENGTH;
  provider_standin::threadPartitionKey = partition;
  return true;
}

// Returns the calling thread's later contexts to the stand-in's own partition key.
void provider_standin_reset_partition_key() {
  provider_standin::threadPartitionKey = provider_standin::standinPartitionKey();
}

// Makes the next call of the named operation answer code (null: none).
void provider_standin_fail_operation(const char* operation, int32_t code) {
  provider_standin::OperationFailure& failure = provider_standin::operationFailure();
  std::lock_guard guard(failure.lock);
  failure.operation = operation != nullptr ? operation : "";
  failure.code = code;
}

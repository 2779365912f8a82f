// BER template decoder, stream mode: the input stream's window and its one-time refill into
// a 32000-byte buffer.
#include "toolkit/ber_template.h"

namespace {

const BerInputStreamOps StreamOps = {BerInputStream_Window};

// Reads up to room bytes from the stream's reader behind its filled bytes and sets the end of
// input when fewer came; 0 or the reader's code.
int ReadMore(BerInputStream* stream, uint32_t room) {
  if (stream->endOfInput || stream->reader == nullptr) {
    stream->endOfInput = 1;
    return 0;
  }
  uint32_t got = 0;
  int rc = stream->reader->ops->read(stream->reader, stream->buffer + stream->filled, &got, room);
  if (rc != 0) return rc;
  if (got > room) got = room;
  stream->filled += got;
  if (got < room) stream->endOfInput = 1;
  return 0;
}

// The current window: the buffer from the window start to the filled bytes.
void CurrentWindow(const BerInputStream* stream, const uint8_t** data, uint32_t* length) {
  *data = stream->buffer + stream->windowStart;
  *length = stream->filled - stream->windowStart;
}

}  // namespace

// Sets up a stream over a reader with an initial buffer that the stream takes over.
void BerInputStream_Init(BerInputStream* stream, BerReader* reader, uint8_t* buffer,
                         uint32_t capacity) {
  stream->ops = &StreamOps;
  stream->buffer = buffer;
  stream->endOfInput = 0;
  stream->capacity = buffer != nullptr ? capacity : 0;
  stream->filled = 0;
  stream->windowStart = 0;
  stream->reader = reader;
}

// Clears and frees the stream's buffer and releases its reader.
void BerInputStream_Release(BerInputStream* stream) {
  if (stream->buffer != nullptr) {
    Mem_Clear(stream->buffer, stream->capacity);
    Mem_Free(stream->buffer);
  }
  stream->buffer = nullptr;
  stream->capacity = stream->filled = stream->windowStart = 0;
  if (stream->reader != nullptr && stream->reader->ops->release != nullptr)
    stream->reader->ops->release(stream->reader);
  stream->reader = nullptr;
}

// The stream's window; once everything in the buffer is consumed, the next chunk of input is
// read into the buffer from its start. 0 or the reader's code.
int BerInputStream_Window(BerInputStream* stream, const uint8_t** data, uint32_t* length) {
  if (stream->windowStart >= stream->filled && !stream->endOfInput && stream->capacity > 0) {
    stream->windowStart = 0;
    stream->filled = 0;
    int rc = ReadMore(stream, stream->capacity);
    if (rc != 0) return rc;
  }
  CurrentWindow(stream, data, length);
  return 0;
}

// Enlarges the buffer once to 32000 bytes, keeping its contents, and reads more input behind
// them; 0, 518 or the reader's code. A buffer already that large is left as it is.
int BerDecoder_Refill(BerInputStream* stream, const uint8_t** data, uint32_t* length) {
  if (stream->capacity >= BerStreamBufferSize) return 0;
  uint8_t* bigger = static_cast<uint8_t*>(Mem_Alloc(BerStreamBufferSize));
  if (bigger == nullptr) return TK_ERR_NO_MEMORY;
  Mem_Copy(bigger, stream->buffer, stream->filled);
  if (stream->buffer != nullptr) {
    Mem_Clear(stream->buffer, stream->capacity);
    Mem_Free(stream->buffer);
  }
  stream->buffer = bigger;
  stream->capacity = BerStreamBufferSize;
  int rc = ReadMore(stream, BerStreamBufferSize - stream->filled);
  if (rc != 0) return rc;
  CurrentWindow(stream, data, length);
  return 0;
}

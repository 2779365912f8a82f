// TLV codec: element measuring, comparison, template decoding (pointing and copying) and
// encoding, with X.509 certificates made by the openssl command and OpenSSL's view of them as
// the oracle.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstring>

#include "ber_test_bytes.h"
#include "toolkit/der_encoder.h"
#include "toolkit/tlv_codec.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Measuring single elements
// ---------------------------------------------------------------------------------------------

struct MeasureCase {
  // Passed to SCOPED_TRACE, so a failed expectation names its row.
  const char* name;
  const char* hex;
  uint32_t total;          // Tlv_EncodedLengthWithin over the whole input; 0: does not parse
  int32_t contentLength;   // content length after Tlv_Parse, -1 when it fails
};

// The last two columns differ in what they count. For 03 02 00 ff the total is 4 octets, but the
// content length is 1, since the unused-bits octet is not content. For 30 80 02 01 05 00 00 the
// total is 7 and the content length 5, so an indefinite element's content length includes its two
// end-of-contents octets. The constructed bit string 23 04 loses no octet, because its content
// starts with an inner element.
const MeasureCase kMeasureCases[] = {
    {"empty input", "", 0, -1},
    {"short form", "04 03 aa bb cc", 5, 3},
    {"long form 81 05", "04 81 05 01 02 03 04 05", 8, 5},
    {"82 with one octet left", "04 82 01", 0, -1},
    {"content runs past the input", "04 05 01 02", 0, -1},
    {"five length octets refused", "04 85 00 00 00 00 01 aa", 0, -1},
    {"four length octets kept", "04 84 00 00 00 01 aa", 0, 1},  // parses, total fails (DER rule)
    {"high tag 1f 81 01", "1f 81 01 01 aa", 5, 1},
    {"high tag cut in its number", "1f 81", 0, -1},
    // Past 0x7FFFFFFE the tag number ends with the next octet, unexamined (here 80).
    {"high tag number overflow", "1f 88 80 80 80 80 80 01 aa", 9, 1},
    {"indefinite sequence", "30 80 02 01 05 00 00", 7, 5},
    {"nested indefinite", "30 80 30 80 02 01 05 00 00 00 00", 11, 9},
    {"nested indefinite missing marker", "30 80 30 80 02 01 05 00 00", 0, -1},
    {"indefinite without marker", "30 80 02 01 05", 0, -1},
    {"bit string", "03 02 00 ff", 4, 1},
    {"bit string 7 unused", "03 02 07 80", 4, 1},
    {"bit string empty content", "03 00", 0, -1},
    {"bit string 8 unused refused", "03 02 08 ff", 0, -1},
    {"bit string 15 unused refused", "03 03 0f ff ff", 0, -1},
    {"constructed bit string measured whole", "23 04 03 02 00 ff", 6, 4},
};

// Each row goes through both functions because they can disagree: the row with four length octets
// has total 0 yet parses with content length 1. A caller that needs the strict length rule can't
// take a successful Tlv_Parse as proof of it.
TEST(TlvMeasure, EdgeCases) {
  for (const auto& c : kMeasureCases) {
    SCOPED_TRACE(c.name);
    Bytes in = Hex(c.hex);
    EXPECT_EQ(Tlv_EncodedLengthWithin(in.data(), static_cast<uint32_t>(in.size())), c.total);
    TlvElement e;
    // The data() of an empty vector may be null, so for an empty input the address of a literal is
    // passed with length 0. The expected failure then comes from the missing octets, not from a
    // null pointer.
    int rc = Tlv_Parse(&e, in.empty() ? reinterpret_cast<const uint8_t*>("") : in.data(),
                       static_cast<uint32_t>(in.size()));
    if (c.contentLength < 0) {
      EXPECT_EQ(rc, -1);
    } else {
      // ASSERT rather than EXPECT, because the fields of e are read next and mean something only
      // after a successful parse.
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(e.contentLength, static_cast<uint32_t>(c.contentLength));
    }
  }
}

// Pins where content starts. In 03 02 00 ff it is offset 3, after identifier, length and
// unused-bits octet. In the indefinite sequence it is offset 2, straight after the 80. The same
// TlvElement is used twice, so the flag going from 0 to 1 also shows that a parse overwrites the
// earlier result.
TEST(TlvMeasure, BitStringContentSkipsUnusedBitsOctet) {
  Bytes in = Hex("03 02 00 ff");
  TlvElement e;
  ASSERT_EQ(Tlv_Parse(&e, in.data(), 4), 0);
  EXPECT_EQ(e.content, in.data() + 3);
  EXPECT_EQ(e.indefinite, 0);
  Bytes indefinite = Hex("30 80 02 01 05 00 00");
  ASSERT_EQ(Tlv_Parse(&e, indefinite.data(), 7), 0);
  EXPECT_EQ(e.indefinite, 1);
  EXPECT_EQ(e.content, indefinite.data() + 2);
}

TEST(TlvMeasure, HighTagMeasuredThroughItsLastOctetWithoutLimit) {
  // The identifier's last tag-number octet lies beyond an input of 2: no parse there; complete
  // in memory it measures through it.
  Bytes in = Hex("1f 81 01 00");
  EXPECT_EQ(Tlv_EncodedLengthWithin(in.data(), 2), 0u);
  // This form takes no limit, so the caller must hold the whole element in memory. The 81 has its
  // continuation bit set, which makes 01 the last identifier octet: 3 identifier octets, 1 length
  // octet and no content give 4.
  EXPECT_EQ(Tlv_EncodedLength(in.data()), 4u);
  uint32_t length = 0;
  EXPECT_EQ(Tlv_ParseIdentifier(nullptr, in.data(), 3, &length), 0);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(Tlv_ParseIdentifier(nullptr, in.data(), 2, &length), -1);
  // A limit of 0 is reported as success with length 0, unlike a limit of 2, which cuts the
  // identifier and fails. Callers have to look at the length to notice that there was no
  // identifier.
  EXPECT_EQ(Tlv_ParseIdentifier(nullptr, in.data(), 0, &length), 0);
  EXPECT_EQ(length, 0u);
}

// The size covers the first length octet and those it announces: 80 gives 1, and 82 gives 1 + 2 =
// 3. With just 2 octets available, 82 fails. With a limit of 0 the call still succeeds and answers
// 1, even for 84, whose full field would take 5.
TEST(TlvMeasure, LengthFieldSize) {
  uint32_t size = 0;
  uint8_t octets[] = {0x80, 0x82, 0x84};
  EXPECT_EQ(Tlv_LengthFieldSize(&octets[0], 1, &size), 0);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(Tlv_LengthFieldSize(&octets[1], 3, &size), 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(Tlv_LengthFieldSize(&octets[1], 2, &size), -1);
  EXPECT_EQ(Tlv_LengthFieldSize(&octets[2], 0, &size), 0);
  EXPECT_EQ(size, 1u);
}

// ---------------------------------------------------------------------------------------------
// Comparing
// ---------------------------------------------------------------------------------------------

TEST(TlvCompare, Table) {
  struct Case {
    const char* a;
    const char* b;
    // 0 means equal, 1 means different and -1 means that an element did not parse, so the sign
    // gives no ordering. In the last row 02 05 announces five content octets and has none. The
    // integers 00 05 and 05 differ although their values agree, because content octets are
    // compared and not numbers.
    int expected;
  } cases[] = {
      {"02 01 05", "02 81 01 05", 0},           // length octets are not compared
      {"03 02 00 ff", "03 02 01 ff", 0},        // nor a BIT STRING's unused-bits octet
      {"02 01 05", "02 01 06", 1},
      {"02 01 05", "04 01 05", 1},
      {"02 02 00 05", "02 01 05", 1},
      {"30 03 02 01 05", "30 05 02 01 05 05 00", 1},
      {"02 01 05", "02 05", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    Bytes a = Hex(c.a), b = Hex(c.b);
    EXPECT_EQ(Tlv_Compare(a.data(), static_cast<uint32_t>(a.size()), b.data(),
                          static_cast<uint32_t>(b.size())),
              c.expected);
    // Tlv_Equal gets no sizes, so the row with the truncated element is kept from it: its length
    // octet would lead past the end of the vector. Despite the name, the function returns 0 for
    // equal elements and 1 for different ones.
    if (c.expected >= 0) {
      EXPECT_EQ(Tlv_Equal(a.data(), b.data()), c.expected);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------------------------

TEST(TlvAccess, ContentCopiedWhenItFits) {
  Bytes in = Hex("04 03 aa bb cc");
  std::array<uint8_t, 3> buffer{};
  // An Item's length is the capacity on the way in and the content length on the way out. The call
  // returns 0 even when nothing was copied, so a caller must compare the returned length with its
  // capacity before using the buffer.
  Item item{buffer.data(), 2};
  ASSERT_EQ(Tlv_GetContentWithin(in.data(), 5, &item), 0);
  EXPECT_EQ(item.length, 3u);  // too small: the size needed, nothing copied
  EXPECT_EQ(buffer[0], 0);
  item = Item{buffer.data(), 3};
  ASSERT_EQ(Tlv_GetContent(in.data(), &item), 0);
  EXPECT_EQ(ToHex(buffer.data(), 3), "aabbcc");
  // Four octets cut the last content octet of this five-octet element, so the limited form fails
  // rather than reporting a shorter content.
  EXPECT_EQ(Tlv_GetContentWithin(in.data(), 4, &item), -1);

  TlvElement e;
  ASSERT_EQ(Tlv_Parse(&e, in.data(), 5), 0);
  uint8_t identifier = 0;
  // Room for the one identifier octet. The call copies it out and also returns a pointer to the
  // identifier inside the input.
  uint32_t length = 1;
  EXPECT_EQ(Tlv_GetIdentifier(&e, &identifier, &length), in.data());
  EXPECT_EQ(identifier, 0x04);
  // With a capacity of 0 the call still returns the content's place in the input and its length,
  // so a caller can read in place or learn the size without giving up a buffer.
  length = 0;
  EXPECT_EQ(Tlv_GetContentCopy(&e, buffer.data(), &length), in.data() + 2);
  EXPECT_EQ(length, 3u);
}

// ---------------------------------------------------------------------------------------------
// Template decoding
// ---------------------------------------------------------------------------------------------

struct TemplateCase {
  const char* name;
  const TlvTemplateEntry* templ;
  const char* hex;
  // 0 means decoded. 1 means that a mandatory entry met a member with another tag. The other
  // failures in the table, such as a missing member, a wrong outer identifier or a member that
  // does not parse, give -1.
  int expected;
};

// Some rows are best read in pairs. An empty 31 00 passes a template whose entries are all
// optional, but 30 80 00 00, which holds nothing except its end marker, fails. In 30 80 02 01 05
// 05 00 00 00 the octets 05 00 are the second member and the final 00 00 is the marker; without
// that member the marker is not accepted in its place and the result is -1.
const TemplateCase kTemplateCases[] = {
    {"all optional, empty content, any outer tag", BasicConstraintsTemplate, "31 00", 0},
    {"mandatory entry, empty content", TlvOctetStringIntegerTemplate, "30 00", -1},
    {"mandatory entry of another tag", TlvOctetStringIntegerTemplate, "30 03 02 01 00", 1},
    {"missing mandatory member", TlvOctetStringIntegerTemplate, "30 03 04 01 00", -1},
    {"members after the last entry ignored", TlvOctetStringIntegerTemplate,
     "30 08 04 01 00 02 01 00 05 00", 0},
    {"wrong outer identifier", TlvOctetStringIntegerTemplate, "31 06 04 01 00 02 01 00", -1},
    {"member that does not parse", TlvOctetStringIntegerTemplate, "30 04 04 05 00 00", -1},
    {"optional member absent in the middle", ExtensionTemplate,
     "30 08 06 01 2a 04 03 01 02 03", 0},
    {"indefinite outer element", TlvAnyOptionalPairTemplate, "30 80 02 01 05 00 00", 0},
    {"end-of-contents never a mandatory member", TlvAnyPairTemplate, "30 80 02 01 05 00 00",
     -1},
    {"indefinite outer element without members", TlvAnyOptionalPairTemplate, "30 80 00 00", -1},
    {"indefinite, both members present", TlvAnyPairTemplate, "30 80 02 01 05 05 00 00 00", 0},
};

TEST(TlvTemplate, DecodeTable) {
  for (const auto& c : kTemplateCases) {
    SCOPED_TRACE(c.name);
    Bytes in = Hex(c.hex);
    // New zeroed slots for each row, so nothing carries over. Only the return code is judged here;
    // what the slots receive is checked in the next test.
    std::array<Item, 4> slots{};
    EXPECT_EQ(TlvTemplate_DecodeWithin(in.data(), static_cast<uint32_t>(in.size()),
                                       slots.data(), c.templ),
              c.expected);
  }
}

TEST(TlvTemplate, MembersTakenWholeOrByContent) {
  Bytes in = Hex("30 08 06 01 2a 04 03 01 02 03");
  std::array<Item, 3> slots{};
  // A stale pointer and length are planted in the slot of the BOOLEAN that this input leaves out.
  // The length of 0 checked below therefore proves that the decoder clears absent optional slots
  // instead of skipping them.
  slots[1] = Item{in.data(), 99};
  // This decoder points the slots into the input rather than copying, so the input must outlive
  // them. It also takes no size, so the outer element has to be complete in memory.
  ASSERT_EQ(TlvTemplate_DecodeAt(in.data(), slots.data(), ExtensionTemplate), 0);
  EXPECT_EQ(ToHex(slots[0]), "06012a");   // tag 0: whole
  EXPECT_EQ(slots[1].length, 0u);         // absent optional BOOLEAN
  EXPECT_EQ(ToHex(slots[2]), "010203");   // tag: content
  // An indefinite outer element: its end-of-contents octets are not a member, so the optional
  // second entry stays empty.
  Bytes indefinite = Hex("30 80 02 01 05 00 00");
  // The second slot starts with length 5 for the same reason: the 0 expected below must come from
  // the decoder.
  std::array<Item, 2> pair{Item{}, Item{indefinite.data(), 5}};
  ASSERT_EQ(TlvTemplate_DecodeWithin(indefinite.data(), 7, pair.data(),
                                     TlvAnyOptionalPairTemplate), 0);
  EXPECT_EQ(ToHex(pair[0]), "020105");
  EXPECT_EQ(pair[1].length, 0u);
}

// The cursor carries the whole state of the walk: it starts at 0, moves on with each call and
// becomes -1 when the entries run out. The call that ends the walk returns null and leaves 30, the
// outer SEQUENCE identifier, in tag. A further call from -1 returns null again.
TEST(TlvTemplate, NextWalksToEndAndResets) {
  std::array<Item, 3> slots{};
  // 7 is neither of the flag's two values, so reading 0 after the first call shows that the flag
  // was written.
  int32_t cursor = 0, optional = 7;
  uint8_t tag = 0;
  EXPECT_EQ(TlvTemplate_Next(slots.data(), &optional, &tag, &cursor, ExtensionTemplate),
            &slots[0]);
  EXPECT_EQ(optional, 0);
  EXPECT_EQ(TlvTemplate_Next(slots.data(), &optional, &tag, &cursor, ExtensionTemplate),
            &slots[1]);
  EXPECT_EQ(optional, 1);
  EXPECT_EQ(tag, 0x01);
  TlvTemplate_Next(slots.data(), &optional, &tag, &cursor, ExtensionTemplate);
  EXPECT_EQ(TlvTemplate_Next(slots.data(), &optional, &tag, &cursor, ExtensionTemplate),
            nullptr);
  EXPECT_EQ(tag, 0x30);
  EXPECT_EQ(cursor, -1);
  EXPECT_EQ(TlvTemplate_Next(slots.data(), &optional, &tag, &cursor, ExtensionTemplate),
            nullptr);
  // With null slots and null outputs the call returns nothing of use; it serves to put the cursor
  // back to 0 so that the template can be walked again.
  TlvTemplate_Next(nullptr, nullptr, nullptr, &cursor, ExtensionTemplate);
  EXPECT_EQ(cursor, 0);
}

TEST(TlvTemplate, CopyingDecoderReportsSizesAndCopiesWhatFits) {
  Bytes in = Hex("30 08 04 01 aa 02 03 01 02 03");
  std::array<uint8_t, 8> big{};
  uint8_t small = 0x5a;
  // Unlike the pointing decoder, this one needs its slots filled in beforehand: data is the
  // destination and length its capacity. The call succeeds although slot 0 has no room, so success
  // does not mean that each member was copied.
  std::array<Item, 2> slots{Item{&small, 0}, Item{big.data(), 8}};
  ASSERT_EQ(TlvTemplate_DecodeCopyWithin(in.data(), 10, slots.data(),
                                         TlvOctetStringIntegerTemplate), 0);
  EXPECT_EQ(slots[0].data, &small);  // the pointer never changes
  EXPECT_EQ(slots[0].length, 1u);    // capacity 0: the length needed, nothing copied
  EXPECT_EQ(small, 0x5a);
  EXPECT_EQ(slots[1].data, big.data());
  EXPECT_EQ(ToHex(slots[1]), "010203");
  std::array<uint8_t, 16> whole{};
  // A null destination asks for the size alone, whatever capacity it claims: the second slot says
  // 50 and gets back 5, the whole element 02 03 01 02 03. The first slot's capacity of 3 is an
  // exact fit for 04 01 aa.
  std::array<Item, 3> anySlots{Item{whole.data(), 3}, Item{nullptr, 50}, Item{}};
  ASSERT_EQ(TlvTemplate_DecodeCopyAt(in.data(), anySlots.data(), TlvAnyPairTemplate), 0);
  EXPECT_EQ(ToHex(anySlots[0]), "0401aa");
  EXPECT_EQ(anySlots[1].data, nullptr);
  EXPECT_EQ(anySlots[1].length, 5u);
}

// ---------------------------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------------------------

TEST(TlvEncode, LengthOctetsAndMinimalHeaders) {
  struct Case {
    uint32_t length;
    uint32_t octets;
    const char* header;  // identifier 04 and the length octets
  } cases[] = {
      {0, 1, "0400"},         {127, 1, "047f"},         {128, 2, "048180"},
      {255, 2, "0481ff"},     {256, 3, "04820100"},     {0xFFFF, 3, "0482ffff"},
      {0x10000, 4, "0483010000"}, {0x1000000, 5, "048401000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(Tlv_LengthOctets(c.length), c.octets);
    uint8_t identifier = 0x04;
    TlvElement e{&identifier, 1, nullptr, c.length, 0};
    uint32_t total = 0;
    // With a null output the call only counts, and the total includes the content although the
    // name speaks of a header. For length 128 it is 1 identifier octet + 2 length octets + 128 =
    // 131.
    EXPECT_EQ(Tlv_EncodeHeader(&e, nullptr, &total), 0);
    EXPECT_EQ(total, 1 + c.octets + c.length);
    // The 0x1000000 row stops here, with its counts checked but not its header text, which spares
    // a 16 MiB buffer.
    if (c.length > 0x10000) continue;
    // Without a content pointer the content area is left unwritten.
    std::vector<uint8_t> buffer(total, 0xEE);
    uint32_t room = total;
    ASSERT_EQ(Tlv_EncodeHeader(&e, buffer.data(), &room), 0);
    EXPECT_EQ(ToHex(buffer.data(), 1 + c.octets), c.header);
    // With length 0 the buffer is just the 2 header octets, and index 1 + 1 would lie past its
    // end.
    if (c.length > 0) {
      EXPECT_EQ(buffer[1 + c.octets], 0xEE);
    }
  }
}

TEST(TlvEncode, HeaderTooSmallWritesNothing) {
  Bytes content = Hex("01 02 03");
  Item item{content.data(), 3};
  uint8_t identifier = 0x04;
  std::array<uint8_t, 5> out{};
  uint32_t length = 4;
  Tlv_EncodeItemHeader(&item, &identifier, out.data(), &length);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(ToHex(out.data(), 5), "0000000000");
  TlvElement element{&identifier, 1, content.data(), 3, 0};
  // The call before raised length to 5, the size needed. Without this reset the output would count
  // as large enough, and the refusal could not be seen.
  length = 4;
  EXPECT_EQ(Tlv_EncodeHeader(&element, out.data(), &length), -1);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(ToHex(out.data(), 5), "0000000000");
  length = 5;
  // Given all 5 octets, the call writes the content behind the header too, as 04 03 01 02 03
  // shows.
  Tlv_EncodeItemHeader(&item, &identifier, out.data(), &length);
  EXPECT_EQ(ToHex(out.data(), 5), "0403010203");
}

// The encoder is told of 4 octets while the array has 16, so a write past the limit would land on
// the EE filling and be seen. The first 3-octet element fits. The second would end at 6, so none
// of it is written, and even octet 3, still inside the limit, stays EE. The used count goes on to
// 4 × 3 = 12, which is how a caller learns the size it needs.
TEST(TlvEncode, EncoderNeverWritesPastItsOutput) {
  std::array<uint8_t, 16> out;
  out.fill(0xEE);
  TlvEncoder encoder;
  TlvEncoder_Init(&encoder, out.data(), 4);
  uint8_t identifier = 0x02;
  uint8_t value = 0x05;
  for (int i = 0; i < 4; ++i) TlvEncoder_PutElement(&encoder, &identifier, &value, 1);
  EXPECT_EQ(encoder.used, 12u);
  EXPECT_EQ(ToHex(out.data(), 3), "020105");
  for (size_t i = 3; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

TEST(TlvEncode, TemplateEncoding) {
  Bytes octets = Hex("aa bb");
  Bytes integer = Hex("01");
  std::array<Item, 2> slots{Item{octets.data(), 2}, Item{integer.data(), 1}};
  uint32_t length = 0;
  // Counting pass: 2 octets of outer header, 4 for 04 02 aa bb and 3 for 02 01 01 make 9. The
  // return value is 0 here and also for the short buffer below, so a caller finds out about
  // missing room by comparing length with its capacity.
  EXPECT_EQ(TlvTemplate_EncodeInto(slots.data(), nullptr, &length,
                                   TlvOctetStringIntegerTemplate), 0);
  EXPECT_EQ(length, 9u);
  std::array<uint8_t, 9> out{};
  length = 8;  // one octet short: nothing written, the total reported
  EXPECT_EQ(TlvTemplate_EncodeInto(slots.data(), out.data(), &length,
                                   TlvOctetStringIntegerTemplate), 0);
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(ToHex(out.data(), 9), "000000000000000000");
  length = 9;
  TlvTemplate_EncodeInto(slots.data(), out.data(), &length, TlvOctetStringIntegerTemplate);
  EXPECT_EQ(ToHex(out.data(), length), "30070402aabb020101");
  // Optional entries with empty Items are left out: only the outer header remains.
  std::array<Item, 3> empty{};
  // The length is set again before each call because the call before replaced the capacity with
  // its own result.
  length = 9;
  TlvTemplate_EncodeInto(empty.data(), out.data(), &length, DistributionPointTemplate);
  EXPECT_EQ(ToHex(out.data(), length), "3000");
  // The encoder's result code: 1 for a too small output, 0 when counting only.
  TlvEncoder encoder;
  TlvEncoder_Init(&encoder, out.data(), 3);
  // The template is set after each Init and before encoding. Used directly, the encoder reports a
  // short output as 1, where TlvTemplate_EncodeInto returned 0 for one.
  encoder.templ = TlvOctetStringIntegerTemplate;
  EXPECT_EQ(TlvEncoder_EncodeTemplate(&encoder, slots.data()), 1);
  TlvEncoder_Init(&encoder, nullptr, 0);
  encoder.templ = TlvOctetStringIntegerTemplate;
  EXPECT_EQ(TlvEncoder_EncodeTemplate(&encoder, slots.data()), 0);
  EXPECT_EQ(encoder.used, 9u);
}

// Both tables end with a null pointer, and the loops rely on it. Positions matter as well as
// counts: entries 6 and 20 of the first table and entry 7 of the second are compared with
// particular OIDs, so inserting or reordering entries breaks this test. An element of 5 octets is
// 06 03 and three OID octets; one of 10 is 06 08 and eight.
TEST(TlvTables, OidsAndIntegersAreWholeElements) {
  size_t count = 0;
  for (const uint8_t* const* p = CertExtensionOids; *p != nullptr; ++p, ++count) {
    EXPECT_EQ(Tlv_EncodedLength(*p), 5u);
  }
  EXPECT_EQ(count, 21u);
  // 2.5.29.19 basicConstraints and 2.5.29.37 extKeyUsage, as OpenSSL encodes them.
  Bytes der = OpenSslDer(i2d_ASN1_OBJECT, OBJ_nid2obj(NID_basic_constraints));
  EXPECT_EQ(ToHex(CertExtensionOids[6], 5), ToHex(der));
  der = OpenSslDer(i2d_ASN1_OBJECT, OBJ_nid2obj(NID_ext_key_usage));
  EXPECT_EQ(ToHex(CertExtensionOids[20], 5), ToHex(der));
  count = 0;
  for (const uint8_t* const* p = ExtendedKeyUsageOids; *p != nullptr; ++p, ++count) {
    EXPECT_EQ(Tlv_EncodedLength(*p), 10u);
  }
  EXPECT_EQ(count, 8u);
  der = OpenSslDer(i2d_ASN1_OBJECT, OBJ_nid2obj(NID_time_stamp));  // ...3.8
  EXPECT_EQ(ToHex(ExtendedKeyUsageOids[7], 10), ToHex(der));
  EXPECT_EQ(ToHex(DerIntegerTwo, 3), "020102");
}

// ---------------------------------------------------------------------------------------------
// Certificates made with the openssl command, against OpenSSL's view of them
// ---------------------------------------------------------------------------------------------

class TlvCertificate : public ::testing::TestWithParam<const char*> {};

TEST_P(TlvCertificate, SplitEqualsOpenSsl) {
  Bytes der = ReadFixture(GetParam());
  ASSERT_FALSE(der.empty());
  // d2i_X509 advances the pointer it is given, so it gets a copy.
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(x, nullptr);

  EXPECT_EQ(Tlv_EncodedLengthWithin(der.data(), static_cast<uint32_t>(der.size())), der.size());
  std::array<Item, 3> cert{};
  ASSERT_EQ(TlvTemplate_DecodeAt(der.data(), cert.data(), CertificateTemplate), 0);
  // i2d_re_X509_tbs encodes the fields anew instead of returning the bytes read, so a fixture must
  // be written the way OpenSSL itself would write it.
  EXPECT_EQ(ToHex(cert[0]), ToHex(OpenSslDer(i2d_re_X509_tbs, x)));
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(&signature, &algorithm, x);
  EXPECT_EQ(ToHex(cert[1]), ToHex(OpenSslDer(i2d_X509_ALGOR, algorithm)));
  // Both sides leave out the unused-bits octet: the slot because of the universal BIT STRING tag,
  // OpenSSL because it keeps that count apart from the data.
  EXPECT_EQ(ToHex(cert[2]), ToHex(signature->data, signature->length));

  std::array<Item, 10> tbs{};
  // Slot 0 of the certificate holds the TBS whole, with its own header, so it can be decoded in
  // turn by a second template. These slots still point into der.
  ASSERT_EQ(TlvTemplate_DecodeAt(cert[0].data, tbs.data(), TbsCertificateTemplate), 0);
  // OpenSSL returns the encoded number, one less than the version's name: 0 for v1 and 2 for v3. A
  // v1 certificate leaves the field out as the default, hence the empty slot. Otherwise the slot
  // holds the whole INTEGER without its [0] wrapper.
  long version = X509_get_version(x);
  if (version == 0) {
    EXPECT_EQ(tbs[0].length, 0u);  // no version wrapper
  } else {
    EXPECT_EQ(ToHex(tbs[0]), version == 2 ? "020102" : "020101");
  }
  Bytes serial = OpenSslDer(i2d_ASN1_INTEGER, X509_get_serialNumber(x));
  // The slot holds just the content, so the first 4 hex digits, identifier and length, are dropped
  // from OpenSSL's encoding. This works as long as the serial's length fits in one octet.
  EXPECT_EQ(ToHex(tbs[1]), ToHex(serial).substr(4));
  EXPECT_EQ(ToHex(tbs[2]), ToHex(OpenSslDer(i2d_X509_ALGOR, X509_get0_tbs_sigalg(x))));
  EXPECT_EQ(ToHex(tbs[3]), ToHex(OpenSslDer(i2d_X509_NAME, X509_get_issuer_name(x))));
  EXPECT_EQ(ToHex(tbs[5]), ToHex(OpenSslDer(i2d_X509_NAME, X509_get_subject_name(x))));
  EXPECT_EQ(ToHex(tbs[6]), ToHex(OpenSslDer(i2d_X509_PUBKEY, X509_get_X509_PUBKEY(x))));
  EXPECT_EQ(tbs[7].length, 0u);
  EXPECT_EQ(tbs[8].length, 0u);
  const STACK_OF(X509_EXTENSION)* extensions = X509_get0_extensions(x);
  if (extensions == nullptr) {
    EXPECT_EQ(tbs[9].length, 0u);
  } else {
    EXPECT_EQ(ToHex(tbs[9]),
              ToHex(OpenSslDer(i2d_X509_EXTENSIONS,
                               const_cast<STACK_OF(X509_EXTENSION)*>(extensions))));
  }
  // The certificate's two signature algorithms are one element.
  EXPECT_EQ(Tlv_Equal(cert[1].data, tbs[2].data), 0);

  // The TBS written again from its slots is the original encoding.
  std::vector<uint8_t> again(cert[0].length);
  // The capacity is exactly the size of the original, so an encoding even one octet longer would
  // leave the buffer unwritten and fail the comparison. Empty slots must be left out again, and
  // the headers and wrappers removed by decoding put back.
  uint32_t length = cert[0].length;
  EXPECT_EQ(TlvTemplate_EncodeInto(tbs.data(), again.data(), &length, TbsCertificateTemplate), 0);
  EXPECT_EQ(ToHex(again.data(), length), ToHex(cert[0]));

  // The copying decoder yields the same members.
  std::array<std::array<uint8_t, 1024>, 3> buffers{};
  std::array<Item, 3> copies{};
  // Each member of a fixture has to fit in 1024 octets. A longer one would be reported with its
  // full length but not copied, and the comparison below would then read past the buffer.
  for (size_t i = 0; i < copies.size(); ++i) copies[i] = Item{buffers[i].data(), 1024};
  ASSERT_EQ(TlvTemplate_DecodeCopyAt(der.data(), copies.data(), CertificateTemplate), 0);
  for (size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(ToHex(copies[i]), ToHex(cert[i]));
  X509_free(x);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TlvCertificate,
                         ::testing::Values("cert-v3-rsa2048.der", "cert-v3-rsa1024.der",
                                           "cert-v1-rsa512.der", "cert-v3-ec.der"));

TEST(TlvCertificateShape, UniqueIdentifiersInEitherForm) {
  // A TBS whose [1] member is primitive (81, as DER has it) or constructed (a1): either way
  // slot 7 gets its content and the extensions behind it still reach slot 9.
  struct Case {
    // There is no [0] version here, so the leading 02 01 01 is the serial number and lands in slot
    // 1. The four empty sequences fill slots 2 to 5, and 30 03 06 01 2a is slot 6.
    const char* hex;
    // With the primitive 81 the content is the lone unused-bits octet 00, which stays because the
    // context tag is not treated as a BIT STRING. With a1 the content is the inner element 03 01
    // 00, whole.
    const char* uid;
  } cases[] = {
      {"30 17 02 01 01 30 00 30 00 30 00 30 00 30 03 06 01 2a 81 01 00 a3 02 30 00", "00"},
      {"30 19 02 01 01 30 00 30 00 30 00 30 00 30 03 06 01 2a a1 03 03 01 00 a3 02 30 00",
       "030100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes tbs = Hex(c.hex);
    std::array<Item, 10> slots{};
    ASSERT_EQ(TlvTemplate_DecodeWithin(tbs.data(), static_cast<uint32_t>(tbs.size()),
                                       slots.data(), TbsCertificateTemplate), 0);
    EXPECT_EQ(ToHex(slots[1]), "01");
    EXPECT_EQ(ToHex(slots[6]), "300306012a");
    EXPECT_EQ(ToHex(slots[7]), c.uid);
    EXPECT_EQ(slots[8].length, 0u);
    EXPECT_EQ(ToHex(slots[9]), "3000");
  }
}

// The DER of an X.509 name with one common name.
Bytes NameDer(const char* commonName) {
  X509_NAME* name = X509_NAME_new();
  // The first -1 lets OpenSSL measure the string, the second appends the entry at the end, and the
  // 0 starts a new relative name for it.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  Bytes der = OpenSslDer(i2d_X509_NAME, name);
  X509_NAME_free(name);
  return der;
}

// Encodes the template with the toolkit's DER encoder.
Bytes DerEncode(const BerTemplateEntry* templ, const void* const* values) {
  Item out{};
  // Ber_EncodeAlloc leaves an allocated buffer in out, which is copied and then released with the
  // toolkit's Mem_Free. ASSERT_EQ can't be used in a function that returns a value, so a failure
  // is only recorded here and the caller checks for an empty result.
  EXPECT_EQ(Ber_EncodeAlloc(&out, templ, values), 0);
  Bytes b = ItemBytes(out);
  Mem_Free(const_cast<uint8_t*>(out.data));
  return b;
}

// A BIT STRING when the value is there, nothing when it is not.
int OptionalBitString(BerEncoder* encoder, uint32_t identifier, const uint8_t* continuation,
                      const void* value) {
  // For a null value the callback returns 0 without calling the encoder, so no identifier or
  // length is written either. An empty BIT STRING would not do, since OpenSSL would then see an
  // identifier that is present.
  return value == nullptr ? 0 : Ber_EncodeBitString(encoder, identifier, continuation, value);
}

// A v3 certificate with unique identifiers and extensions: its TBS written with the DER
// encoder, signed by OpenSSL. Slots 7 to 9 hold what OpenSSL sees in it.
TEST(TlvCertificateShape, UniqueIdentifiersOfASignedCertificateEqualOpenSsl) {
  // TBSCertificate with [1] and [2] IMPLICIT BIT STRINGs (primitive 81 and 82).
  const BerTemplateEntry tbsTemplate[] = {
      {0x30, nullptr, nullptr, 0},
      {0xA0, nullptr, nullptr, 0},
      {0x02, nullptr, Ber_EncodeUnsignedInteger, 1},
      {0x02, nullptr, Ber_EncodeUnsignedInteger, 2},
      {0x30, nullptr, nullptr, 3}, {BerCode_End, nullptr, nullptr, 0},
      {0x30, nullptr, nullptr, 4}, {BerCode_End, nullptr, nullptr, 0},
      {0x30, nullptr, nullptr, 5}, {BerCode_End, nullptr, nullptr, 0},
      {0x30, nullptr, nullptr, 6}, {BerCode_End, nullptr, nullptr, 0},
      {0x30, nullptr, nullptr, 7}, {BerCode_End, nullptr, nullptr, 0},
      {BerFlag_Optional | 0x81, nullptr, OptionalBitString, 8},
      {BerFlag_Optional | 0x82, nullptr, OptionalBitString, 9},
      {0xA3, nullptr, nullptr, 0},
      {0x30, nullptr, nullptr, 10}, {BerCode_End, nullptr, nullptr, 0},
      {BerCode_End, nullptr, nullptr, 0},
  };
  // The last field of an entry is its index into the values array. Index 0 is null, and that
  // SEQUENCE is built from the entries up to its End. The 30 entries followed directly by End take
  // a value that is already a complete element, which goes in as it stands: wrapping it once more
  // would break the comparison of cert[0] with the TBS.
  const BerTemplateEntry certificateTemplate[] = {
      {0x30, nullptr, nullptr, 0},
      {0x30, nullptr, nullptr, 1}, {BerCode_End, nullptr, nullptr, 0},
      {0x30, nullptr, nullptr, 2}, {BerCode_End, nullptr, nullptr, 0},
      {0x03, nullptr, Ber_EncodeBitString, 3},
      {BerCode_End, nullptr, nullptr, 0},
  };
  EVP_PKEY* key = EVP_RSA_gen(1024);
  ASSERT_NE(key, nullptr);
  Bytes spki = OpenSslDer(i2d_PUBKEY, key);
  Bytes version = Hex("02"), serial = Hex("01 23 45");
  // This identifier is used both inside the TBS and beside the signature, and it has to match the
  // SHA-256 digest and RSA key used for signing, or X509_verify fails.
  Bytes algorithm = Hex("30 0d 06 09 2a 86 48 86 f7 0d 01 01 0b 05 00");  // sha256WithRSA
  Bytes issuer = NameDer("Issuer"), subject = NameDer("Subject");
  // X509_verify checks the signature and not the validity period, so the result does not depend on
  // the day the test runs. Each time is 15 octets with its header, which gives the outer length
  // 1e, 30.
  Bytes validity = Hex("30 1e 17 0d 32 35 30 31 30 31 30 30 30 30 30 30 5a"
                       "17 0d 33 35 30 31 30 31 30 30 30 30 30 30 5a");
  Bytes extensions = Hex("30 11 30 0f 06 03 55 1d 13 01 01 ff 04 05 30 03 01 01 ff");
  Bytes issuerBits = Hex("a1 b2 c3"), subjectBits = Hex("5a 6b");
  Item versionItem{version.data(), 1}, serialItem{serial.data(), 3};
  Item algorithmItem{algorithm.data(), static_cast<uint32_t>(algorithm.size())};
  Item issuerItem{issuer.data(), static_cast<uint32_t>(issuer.size())};
  Item validityItem{validity.data(), static_cast<uint32_t>(validity.size())};
  Item subjectItem{subject.data(), static_cast<uint32_t>(subject.size())};
  Item spkiItem{spki.data(), static_cast<uint32_t>(spki.size())};
  Item extensionsItem{extensions.data(), static_cast<uint32_t>(extensions.size())};
  // The issuer's value uses all its bits, while the subject's last bit is declared unused although
  // 6b has it set. That is deliberate input for the comparison of slot 8.
  BitStringValue issuerUid{issuerBits.data(), 3, 0}, subjectUid{subjectBits.data(), 2, 1};
  struct Case {
    const char* name;
    bool issuerId, subjectId;
  } cases[] = {{"both", true, true}, {"issuer only", true, false}, {"subject only", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order must follow the indexes in tbsTemplate. A null at 8 or 9 makes OptionalBitString
    // leave that member out.
    const void* tbsValues[11] = {nullptr,       &versionItem,  &serialItem,  &algorithmItem,
                                 &issuerItem,   &validityItem, &subjectItem, &spkiItem,
                                 c.issuerId ? &issuerUid : nullptr,
                                 c.subjectId ? &subjectUid : nullptr, &extensionsItem};
    Bytes tbs = DerEncode(tbsTemplate, tbsValues);
    ASSERT_FALSE(tbs.empty());
    // OpenSSL signs the TBS.
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t signatureLength = 0;
    ASSERT_EQ(EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key), 1);
    // The first call, with a null buffer, asks for the signature size; the second signs and sets
    // the length actually used. For this 1024-bit key that is 128 octets.
    ASSERT_EQ(EVP_DigestSign(md, nullptr, &signatureLength, tbs.data(), tbs.size()), 1);
    Bytes signature(signatureLength);
    ASSERT_EQ(EVP_DigestSign(md, signature.data(), &signatureLength, tbs.data(), tbs.size()),
              1);
    EVP_MD_CTX_free(md);
    Item tbsItem{tbs.data(), static_cast<uint32_t>(tbs.size())};
    BitStringValue signatureBits{signature.data(), static_cast<uint32_t>(signatureLength), 0};
    const void* certificateValues[4] = {nullptr, &tbsItem, &algorithmItem, &signatureBits};
    Bytes der = DerEncode(certificateTemplate, certificateValues);

    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(X509_verify(x, key), 1);
    const ASN1_BIT_STRING* issuerSeen = nullptr;
    const ASN1_BIT_STRING* subjectSeen = nullptr;
    X509_get0_uids(x, &issuerSeen, &subjectSeen);
    // Presence is compared before anything else, so the null tests below decide between a real
    // value and an empty slot as the case intends.
    ASSERT_EQ(issuerSeen != nullptr, c.issuerId);
    ASSERT_EQ(subjectSeen != nullptr, c.subjectId);

    std::array<Item, 3> cert{};
    ASSERT_EQ(TlvTemplate_DecodeWithin(der.data(), static_cast<uint32_t>(der.size()),
                                       cert.data(), CertificateTemplate), 0);
    EXPECT_EQ(ToHex(cert[0]), ToHex(tbs));
    std::array<Item, 10> slots{};
    ASSERT_EQ(TlvTemplate_DecodeAt(cert[0].data, slots.data(), TbsCertificateTemplate), 0);
    EXPECT_EQ(ToHex(slots[6]), ToHex(spki));
    // The slots hold the BIT STRING contents: the unused-bits octet, then OpenSSL's octets.
    EXPECT_EQ(ToHex(slots[7]),
              issuerSeen ? "00" + ToHex(issuerSeen->data, issuerSeen->length) : "");
    // OpenSSL clears unused bits when it reads a BIT STRING, turning 5a 6b into 5a 6a. The slot
    // has to be 01 5a 6a, so this holds only if the DER encoder also wrote the unused bit as zero.
    EXPECT_EQ(ToHex(slots[8]),
              subjectSeen ? "01" + ToHex(subjectSeen->data, subjectSeen->length) : "");
    const STACK_OF(X509_EXTENSION)* seen = X509_get0_extensions(x);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(ToHex(slots[9]), ToHex(OpenSslDer(i2d_X509_EXTENSIONS,
                                                const_cast<STACK_OF(X509_EXTENSION)*>(seen))));
    // Written again from its slots, the TBS is the signed encoding.
    Bytes again(tbs.size());
    uint32_t length = static_cast<uint32_t>(again.size());
    // Slots 7 and 8 kept their unused-bits octets, so putting the 81 and 82 headers back in front
    // restores the members exactly. A single changed octet would no longer match what was signed.
    EXPECT_EQ(TlvTemplate_EncodeInto(slots.data(), again.data(), &length,
                                     TbsCertificateTemplate), 0);
    EXPECT_EQ(ToHex(again.data(), length), ToHex(tbs));
    X509_free(x);
  }
  // One key serves the three cases, so it is freed after the loop, while each certificate is freed
  // in its own round.
  EVP_PKEY_free(key);
}

}  // namespace

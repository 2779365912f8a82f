// TLV codec: the constant templates (X.509 Certificate and TBSCertificate, and the shapes of
// further certificate structures), the certificate-extension and extended-key-usage OIDs and
// the DER INTEGERs of the X.509 version numbers.
#include "toolkit/tlv_codec.h"

namespace {
// Constant data for the template walk and for comparing encoded elements. Each template row gives
// a slot index, an identifier octet and whether the member may be absent. Octet 0x00 accepts a
// member of any tag and hands it over whole, while another value must match the member's first
// octet and hands over the content alone. The TlvEnd row stops the walk and carries the outer
// element's identifier, so it has to stay last.
constexpr uint8_t Sequence = 0x30;
}  // namespace

// Decoding needs room for three slots. The first two keep their headers, so they can be parsed
// again as elements.
const TlvTemplateEntry CertificateTemplate[4] = {
    {0, 0x00, TlvMandatory},  // tbsCertificate, whole
    {1, 0x00, TlvMandatory},  // signatureAlgorithm, whole
    {2, 0x03, TlvMandatory},  // signatureValue, behind the unused-bits octet
    {0, Sequence, TlvEnd},
};

const TlvTemplateEntry TbsCertificateTemplate[11] = {
    {0, 0xA0, TlvOptional},   // [0] version wrapper: the version INTEGER's encoding
    {1, 0x02, TlvMandatory},  // serialNumber content
    {2, 0x00, TlvMandatory},  // signature AlgorithmIdentifier, whole
    {3, 0x00, TlvMandatory},  // issuer, whole
    {4, 0x00, TlvMandatory},  // validity, whole
    {5, 0x00, TlvMandatory},  // subject, whole
    {6, 0x00, TlvMandatory},  // subjectPublicKeyInfo, whole
    {7, 0x81, TlvOptional},   // [1] issuerUniqueID content (also its constructed form A1)
    {8, 0x82, TlvOptional},   // [2] subjectUniqueID content (also its constructed form A2)
    {9, 0xA3, TlvOptional},   // [3] extensions wrapper content
    {0, Sequence, TlvEnd},
};

// Tag 0x00 matches whatever comes, so slot 1 is empty only when the members have run out.
const TlvTemplateEntry TlvAnyOptionalPairTemplate[3] = {
    {0, 0x00, TlvMandatory}, {1, 0x00, TlvOptional}, {0, Sequence, TlvEnd}};
const TlvTemplateEntry TlvAnyPairTemplate[3] = {
    {0, 0x00, TlvMandatory}, {1, 0x00, TlvMandatory}, {0, Sequence, TlvEnd}};
const TlvTemplateEntry TlvAnyPairTemplate2[3] = {
    {0, 0x00, TlvMandatory}, {1, 0x00, TlvMandatory}, {0, Sequence, TlvEnd}};
const TlvTemplateEntry TlvAnyPairTemplate3[3] = {
    {0, 0x00, TlvMandatory}, {1, 0x00, TlvMandatory}, {0, Sequence, TlvEnd}};
// 30 06 04 01 AA 02 01 05 yields AA and 05, without their headers.
const TlvTemplateEntry TlvOctetStringIntegerTemplate[3] = {
    {0, 0x04, TlvMandatory}, {1, 0x02, TlvMandatory}, {0, Sequence, TlvEnd}};
// When the BOOLEAN is left out, slot 1 gets length 0 and the 0x04 member goes on to slot 2.
const TlvTemplateEntry ExtensionTemplate[4] = {
    {0, 0x00, TlvMandatory}, {1, 0x01, TlvOptional}, {2, 0x04, TlvMandatory},
    {0, Sequence, TlvEnd}};
// With both members optional, 30 00 decodes successfully and leaves both slots at length 0.
const TlvTemplateEntry BasicConstraintsTemplate[3] = {
    {0, 0x01, TlvOptional}, {1, 0x02, TlvOptional}, {0, Sequence, TlvEnd}};
// Row order matters, since the walk never goes back: an 0x82 member that comes first marks slots 0
// and 1 absent.
const TlvTemplateEntry AuthorityKeyIdentifierTemplate[4] = {
    {0, 0x80, TlvOptional}, {1, 0xA1, TlvOptional}, {2, 0x82, TlvOptional},
    {0, Sequence, TlvEnd}};
// Only identifier 0x03 has its unused-bits octet skipped, so slot 1 still begins with that octet:
// 81 02 01 06 yields 01 06.
const TlvTemplateEntry DistributionPointTemplate[4] = {
    {0, 0xA0, TlvOptional}, {1, 0x81, TlvOptional}, {2, 0xA2, TlvOptional},
    {0, Sequence, TlvEnd}};

namespace {
// id-ce (2.5.29) arcs, DER-encoded: 06 03 55 1D <arc>.
constexpr uint8_t OidCe9[] = {0x06, 0x03, 0x55, 0x1D, 9};
// 0x55 packs the arcs 2.5 as 2 * 40 + 5 = 85, and 0x1D is 29.
constexpr uint8_t OidCe14[] = {0x06, 0x03, 0x55, 0x1D, 14};
constexpr uint8_t OidCe15[] = {0x06, 0x03, 0x55, 0x1D, 15};
constexpr uint8_t OidCe16[] = {0x06, 0x03, 0x55, 0x1D, 16};
constexpr uint8_t OidCe17[] = {0x06, 0x03, 0x55, 0x1D, 17};
constexpr uint8_t OidCe18[] = {0x06, 0x03, 0x55, 0x1D, 18};
constexpr uint8_t OidCe19[] = {0x06, 0x03, 0x55, 0x1D, 19};
constexpr uint8_t OidCe20[] = {0x06, 0x03, 0x55, 0x1D, 20};
constexpr uint8_t OidCe21[] = {0x06, 0x03, 0x55, 0x1D, 21};
constexpr uint8_t OidCe23[] = {0x06, 0x03, 0x55, 0x1D, 23};
constexpr uint8_t OidCe24[] = {0x06, 0x03, 0x55, 0x1D, 24};
constexpr uint8_t OidCe27[] = {0x06, 0x03, 0x55, 0x1D, 27};
constexpr uint8_t OidCe28[] = {0x06, 0x03, 0x55, 0x1D, 28};
constexpr uint8_t OidCe29[] = {0x06, 0x03, 0x55, 0x1D, 29};
constexpr uint8_t OidCe30[] = {0x06, 0x03, 0x55, 0x1D, 30};
constexpr uint8_t OidCe31[] = {0x06, 0x03, 0x55, 0x1D, 31};
constexpr uint8_t OidCe32[] = {0x06, 0x03, 0x55, 0x1D, 32};
constexpr uint8_t OidCe33[] = {0x06, 0x03, 0x55, 0x1D, 33};
constexpr uint8_t OidCe35[] = {0x06, 0x03, 0x55, 0x1D, 35};
constexpr uint8_t OidCe36[] = {0x06, 0x03, 0x55, 0x1D, 36};
constexpr uint8_t OidCe37[] = {0x06, 0x03, 0x55, 0x1D, 37};
// id-kp (1.3.6.1.5.5.7.3) arcs: 06 08 2B 06 01 05 05 07 03 <arc>.
constexpr uint8_t OidKp1[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 1};
constexpr uint8_t OidKp2[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 2};
constexpr uint8_t OidKp3[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 3};
constexpr uint8_t OidKp4[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 4};
constexpr uint8_t OidKp5[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 5};
constexpr uint8_t OidKp6[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 6};
constexpr uint8_t OidKp7[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 7};
constexpr uint8_t OidKp8[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 8};
}  // namespace

// Ends with nullptr. The index is not the arc: index 9 holds arc 23, as 22 is not listed.
const uint8_t* const CertExtensionOids[22] = {
    OidCe9,  OidCe14, OidCe15, OidCe16, OidCe17, OidCe18, OidCe19, OidCe20,
    OidCe21, OidCe23, OidCe24, OidCe27, OidCe28, OidCe29, OidCe30, OidCe31,
    OidCe32, OidCe33, OidCe35, OidCe36, OidCe37, nullptr};

// Here the index is the arc minus one, up to the closing nullptr.
const uint8_t* const ExtendedKeyUsageOids[9] = {OidKp1, OidKp2, OidKp3, OidKp4, OidKp5,
                                                OidKp6, OidKp7, OidKp8, nullptr};

// Complete encodings with header, the same form that slot 0 of TbsCertificateTemplate receives.
const uint8_t DerIntegerZero[3] = {0x02, 0x01, 0x00};
const uint8_t DerIntegerOne[3] = {0x02, 0x01, 0x01};
const uint8_t DerIntegerTwo[3] = {0x02, 0x01, 0x02};

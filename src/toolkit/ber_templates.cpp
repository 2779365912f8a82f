// The BER/DER templates of the toolkit's ASN.1 structures (SubjectPublicKeyInfo,
// RSAPublicKey, DigestInfo, AlgorithmIdentifier) and the decoder's skip sentinel.
#include "toolkit/ber_template.h"
#include "toolkit/der_encoder.h"

const uint8_t BerSkipSentinel = 0;

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT
// STRING }, AlgorithmIdentifier ::= SEQUENCE { OBJECT IDENTIFIER, parameters ANY OPTIONAL }.
const BerTemplateEntry SpkiTemplate[7] = {
    {0x30, nullptr, nullptr, 0},
    {0x30, nullptr, nullptr, 0},
    {0x06, Ber_DecodeCopy, Ber_EncodeRaw, 1},
    {BerFlag_Optional | BerCode_Any, nullptr, nullptr, 2},
    {BerCode_End, nullptr, nullptr, 0},
    {0x03, Ber_DecodeBitString, Ber_EncodeBitString, 3},
    {BerCode_End, nullptr, nullptr, 0},
};

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }.
const BerTemplateEntry RsaPublicKeyTemplate[4] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, Ber_DecodeUnsignedInteger, Ber_EncodeUnsignedInteger, 1},
    {0x02, Ber_DecodeUnsignedInteger, Ber_EncodeUnsignedInteger, 2},
    {BerCode_End, nullptr, nullptr, 0},
};

// DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier (taken whole), digest OCTET
// STRING }.
const BerTemplateEntry DigestInfoTemplate[5] = {
    {0x30, nullptr, nullptr, 0},
    {0x30, nullptr, nullptr, 1},
    {BerCode_End, nullptr, nullptr, 0},
    {0x04, Ber_DecodeCopy, Ber_EncodeRaw, 2},
    {BerCode_End, nullptr, nullptr, 0},
};

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY } with the
// parameters required.
const BerTemplateEntry AlgIdTemplate[4] = {
    {0x30, nullptr, nullptr, 0},
    {0x06, Ber_DecodeCopy, Ber_EncodeRaw, 1},
    {BerCode_Any, nullptr, nullptr, 2},
    {BerCode_End, nullptr, nullptr, 0},
};

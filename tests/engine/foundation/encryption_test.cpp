/*
 * Drives the table ciphers through encryption and decryption in place, and checks how the method
 * and the key text decide which cipher, key and password result. Ciphers are built either by
 * MakeEncryption, which goes through a TvwCryptor, or directly by their class, and input comes
 * from Pattern or short literals, so a failure repeats exactly. Since the block calls overwrite
 * their buffer, the tests keep an untouched copy of the plain bytes to compare with. The published
 * ciphers are also measured against ReferenceChaining, because a round trip alone would accept a
 * chaining that is merely consistent with itself.
 */
#include "engine/foundation/encryption.h"

#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>

#include <memory>
#include <string>
#include <vector>

namespace vaz {
namespace {

using Bytes = std::vector<uint8_t>;

// The i >> 8 term keeps the bytes from repeating every 256 positions: with seed 0, b[0] is 0 but
// b[256] is 1792 + 1, cut to 1. Without it, blocks 256 bytes apart would be identical.
Bytes Pattern(size_t size, uint8_t seed = 0) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
  return b;
}

// The result outlives the local TvwCryptor, so the caller owns it alone. It is null when the key
// does not suit the method; some tests expect exactly that, the others must check before use.
std::unique_ptr<TVazEncryption> MakeEncryption(TvwEncryptionMethod method, const std::u16string& key) {
  TvwCryptor c;
  c.SetEncryptionMethod(method);
  c.SetKey(key);
  return c.CreateEncryption();
}

struct MethodCase {
  const char* name;
  TvwEncryptionMethod method;
  std::u16string key;
  std::u16string other_key;  // a key of the same method that must not decrypt
};

// In the two Classic rows the keys differ after the semicolon, because the text before it does not
// enter the cipher key. "kulcs" against "kulcS" also requires that the key hash tells upper from
// lower case.
const MethodCase kScramblingMethods[] = {
    {"Classic1", emClassic1, u"titok;12345", u"titok;12346"},
    {"Classic5", emClassic5, u"titok;kulcs", u"titok;kulcS"},
    {"Fast", emFast, u"gyors kulcs", u"gyors kulcz"},
    {"Blowfish", emBlowfish, u"Jelszó", u"Jelszo"},
    {"Rijndael", emRijndael, u"Jelszó", u"Jelszo"},
};

TEST(TableEncryption, EveryMethodRoundTripsAndHidesThePlainText) {
  // 65536 and 131072 are whole multiples of the scrambler's window, which
  // must be scrambled too; 70000 crosses it.
  const size_t sizes[] = {1, 7, 8, 15, 16, 17, 8192, 65536, 70000, 131072};
  for (const auto& m : kScramblingMethods) {
    auto enc = MakeEncryption(m.method, m.key);
    ASSERT_NE(enc, nullptr) << m.name;
    for (size_t size : sizes) {
      const Bytes plain = Pattern(size, 3);
      Bytes data = plain;
      enc->EncryptBlock(data.data(), static_cast<int32_t>(size));
      // A one-byte result could equal its input by chance. Fixed keys and a fixed seed make the
      // outcome repeatable, but a new key or seed here may fail at size 1 without any change in
      // the cipher.
      EXPECT_NE(data, plain) << m.name << " size " << size;
      if (size >= 16) {
        // No 16-byte run of the plain text survives at its place.
        size_t same = 0;
        // Each comparison adds 0 or 1, so 16 means that the whole run survived. Single equal bytes
        // are tolerated, since they can occur by chance.
        for (size_t i = 0; i < 16; ++i) same += data[i] == plain[i];
        EXPECT_LT(same, 16u) << m.name << " size " << size;
      }
      enc->DecryptBlock(data.data(), static_cast<int32_t>(size));
      EXPECT_EQ(data, plain) << m.name << " size " << size;
    }
  }
}

TEST(TableEncryption, PlainMethodsLeaveTheDataAlone) {
  for (auto method : {emNone, emProtection}) {
    // One key serves both methods: emNone works with or without a key, while emProtection yields
    // no encryption for an empty one.
    auto enc = MakeEncryption(method, u"jelszo");
    ASSERT_NE(enc, nullptr);
    for (size_t size : {1u, 17u, 8192u}) {
      const Bytes plain = Pattern(size);
      Bytes data = plain;
      enc->EncryptBlock(data.data(), static_cast<int32_t>(size));
      EXPECT_EQ(data, plain);
      enc->DecryptBlock(data.data(), static_cast<int32_t>(size));
      EXPECT_EQ(data, plain);
    }
  }
}

TEST(TableEncryption, IsCorrectEncryptionTellsTheKeyApart) {
  for (const auto& m : kScramblingMethods) {
    TvwCryptor c;
    c.SetEncryptionMethod(m.method);
    c.SetKey(m.key);
    // Initialize builds the encryption that IsCorrectEncryption compares with, so it has to run
    // after the method and key are set and before the checks below.
    ASSERT_TRUE(c.Initialize()) << m.name;
    // A separate object with the same key must match, so the comparison cannot rest on object
    // identity.
    auto same = MakeEncryption(m.method, m.key);
    auto other = MakeEncryption(m.method, m.other_key);
    auto none = MakeEncryption(emNone, u"");
    EXPECT_TRUE(c.IsCorrectEncryption(same.get())) << m.name;
    EXPECT_FALSE(c.IsCorrectEncryption(other.get())) << m.name;
    EXPECT_FALSE(c.IsCorrectEncryption(none.get())) << m.name;
    EXPECT_FALSE(c.IsCorrectEncryption(nullptr)) << m.name;
  }
  // Another cipher under the same pass phrase is another encryption.
  TvwCryptor rijndael;
  rijndael.SetEncryptionMethod(emRijndael);
  rijndael.SetKey(u"Jelszó");
  ASSERT_TRUE(rijndael.Initialize());
  // Both ciphers take their key from the same digest of the pass phrase, so comparing key bytes
  // alone would wrongly report a match.
  auto blowfish = MakeEncryption(emBlowfish, u"Jelszó");
  EXPECT_FALSE(rijndael.IsCorrectEncryption(blowfish.get()));
  // Without Initialize there is nothing to compare with.
  TvwCryptor fresh;
  fresh.SetEncryptionMethod(emRijndael);
  fresh.SetKey(u"Jelszó");
  EXPECT_FALSE(fresh.IsCorrectEncryption(blowfish.get()));
}

TEST(TableEncryption, PassPhraseDigestIsMd5OfTheUtf16Bytes) {
  // Reference digests of the UTF-16LE bytes, taken from an independent MD5.
  const auto abc = PassPhraseDigest(u"abc");
  const Bytes expected_abc = {0xce, 0x14, 0x73, 0xcf, 0x80, 0xc6, 0xb3, 0xfd,
                              0xa8, 0xe3, 0xdf, 0xc0, 0x06, 0xad, 0xc3, 0x15};
  EXPECT_EQ(Bytes(abc.begin(), abc.end()), expected_abc);
  // The accented letter lies outside ASCII and must enter the digest as its two UTF-16 bytes, not
  // as UTF-8 or a narrowed character.
  const auto accented = PassPhraseDigest(u"Jelszó");
  const Bytes expected_accented = {0xc0, 0xe0, 0xee, 0xc5, 0x2c, 0x57, 0xc9, 0x6f,
                                   0x6a, 0x77, 0x57, 0xe4, 0xb3, 0xbb, 0xbf, 0x05};
  EXPECT_EQ(Bytes(accented.begin(), accented.end()), expected_accented);
}

// What our chaining must give, built from the library's own CBC: full blocks
// are plain CBC from the encrypted zero block; a tail is XORed with the
// encryption of the last cipher block (of the initial vector when there is
// no full block).
Bytes ReferenceChaining(const void* ctx, nettle_cipher_func* encrypt, size_t bs, const Bytes& plain) {
  Bytes chain(bs, 0);
  encrypt(ctx, bs, chain.data(), chain.data());
  // Rounds down to whole blocks: 37 bytes give 32 for a block size of 16 or 8, and 5 bytes give 0
  // for either.
  const size_t full = plain.size() / bs * bs;
  Bytes out(plain);
  // cbc_encrypt leaves the last cipher block in chain, which the tail needs next. It writes only
  // the first full bytes, so the tail in out is still the plain copy when it is XORed.
  if (full > 0) cbc_encrypt(ctx, encrypt, bs, chain.data(), full, out.data(), plain.data());
  Bytes stream(bs);
  encrypt(ctx, bs, stream.data(), chain.data());  // chain: the last cipher block
  // The tail is shorter than a block, so one stream block suffices; at 37 bytes it uses stream[0]
  // to stream[4].
  for (size_t i = full; i < plain.size(); ++i) out[i] ^= stream[i - full];
  return out;
}

TEST(TableEncryption, PublishedCiphersChainFromTheEncryptedZeroBlock) {
  const auto key = PassPhraseDigest(u"Jelszó");
  aes128_ctx aes;
  aes128_set_encrypt_key(&aes, key.data());
  blowfish_ctx blowfish;
  blowfish128_set_key(&blowfish, key.data());
  // Sizes 1 and 5 have no full block in either cipher and exercise the tail from the initial
  // vector. Size 37 has two full AES blocks or four Blowfish blocks, then a tail of 5.
  for (size_t size : {1u, 5u, 37u}) {
    const Bytes plain = Pattern(size, 11);
    Bytes data = plain;
    TVazRijndaelEncryption(u"Jelszó").EncryptBlock(data.data(), static_cast<int32_t>(size));
    EXPECT_EQ(data, ReferenceChaining(&aes, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), 16, plain))
        << size;
    // The Rijndael call overwrote data, so the plain bytes must be restored before the second
    // cipher.
    data = plain;
    TVazBlowfishEncryption(u"Jelszó").EncryptBlock(data.data(), static_cast<int32_t>(size));
    EXPECT_EQ(data,
              ReferenceChaining(&blowfish, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt), 8, plain))
        << size;
  }
}

TEST(TableEncryption, EachCallStartsAgainFromTheInitialVector) {
  TVazRijndaelEncryption enc(u"x");
  Bytes a = Pattern(48), b = Pattern(48);
  enc.EncryptBlock(a.data(), 48);
  // If the chain carried over from the first call, this one would start from another vector and b
  // would differ. A block's result must not depend on what was encrypted before it.
  enc.EncryptBlock(b.data(), 48);
  EXPECT_EQ(a, b);
}

TEST(FastScrambler, BytesBeyondTheWindowRemainderStayAsTheyAre) {
  // 70000 bytes: only the first 70000 mod 65536 = 4464 are scrambled.
  const Bytes plain = Pattern(70000, 1);
  Bytes data = plain;
  FastEncryptBuffer(0x01020304, data.data(), 70000);
  EXPECT_NE(Bytes(data.begin(), data.begin() + 4464), Bytes(plain.begin(), plain.begin() + 4464));
  EXPECT_EQ(Bytes(data.begin() + 4464, data.end()), Bytes(plain.begin() + 4464, plain.end()));
}

TEST(FastScrambler, InvertsForEveryKeyAndLength) {
  // The keys include zero, all bits set and both ends of the signed range, where sign extension or
  // overflow in the key arithmetic would show.
  const int32_t keys[] = {0, -1, 1, 0x7FFFFFFF, INT32_MIN, 0x12345678};
  for (int32_t key : keys) {
    // Starts at 0, so an empty buffer, whose data() may be null, must be accepted. The run to 40
    // also meets odd lengths and short tails.
    for (int32_t size = 0; size <= 40; ++size) {
      const Bytes plain = Pattern(static_cast<size_t>(size), static_cast<uint8_t>(key));
      Bytes data = plain;
      FastEncryptBuffer(key, data.data(), size);
      FastDecryptBuffer(key, data.data(), size);
      EXPECT_EQ(data, plain) << "key " << key << " size " << size;
    }
  }
  // A change of one byte changes what follows it (feedback).
  Bytes a = Pattern(64), b = Pattern(64);
  b[0] ^= 1;
  FastEncryptBuffer(7, a.data(), 64);
  FastEncryptBuffer(7, b.data(), 64);
  size_t differing = 0;
  for (size_t i = 0; i < 64; ++i) differing += a[i] != b[i];
  // Without feedback just one byte would differ; the single flipped bit must reach more than half
  // of the 64.
  EXPECT_GT(differing, 32u);
}

TEST(TvwCryptor, PasswordByMethod) {
  struct Case {
    TvwEncryptionMethod method;
    std::u16string key;
    std::u16string password;
  } cases[] = {
      {emClassic1, u"abc;123", u"ABC"},
      {emClassic1, u"hosszujelszo;x;42", u"HOSSZUJELS"},  // before the last ";", 10 characters
      {emClassic1, u"ékezet;1", u"éKEZET"},             // ASCII letters only
      {emProtection, u"Protection-Key-Long", u"Protection"},
      {emProtection, u"kis", u"kis"},
      {emClassic5, u"abc;def", u""},
      {emRijndael, u"abc;def", u""},
      {emNone, u"", u""},
  };
  for (const auto& c : cases) {
    TvwCryptor cr;
    // For "hosszujelszo;x;42" the last semicolon leaves "hosszujelszo;x", which is cut to
    // "hosszujels" and then upper-cased. emProtection also cuts to 10 characters but keeps the
    // case, and the remaining methods give an empty password.
    cr.SetEncryptionMethod(c.method);
    cr.SetKey(c.key);
    EXPECT_EQ(cr.Password(), c.password);
  }
  TvwCryptor no_semicolon;
  no_semicolon.SetEncryptionMethod(emClassic1);
  // Password needs the semicolon under emClassic1, although CreateEncryption accepts a bare number
  // such as "-77" without one.
  no_semicolon.SetKey(u"abc");
  try {
    no_semicolon.Password();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid Key");
  }
  EXPECT_FALSE(no_semicolon.CanBeClassic());
  // CanBeClassic follows the new key at once, with no Initialize, and is content with a semicolon:
  // "b" is not a number, so emClassic1 could still not build an encryption from this key.
  no_semicolon.SetKey(u"a;b");
  EXPECT_TRUE(no_semicolon.CanBeClassic());
}

TEST(TvwCryptor, CreateEncryptionFollowsTheKeyForm) {
  auto classic = MakeEncryption(emClassic1, u"pw;1234");
  // This assertion rules out both null and a wrong type, which makes the static_cast below valid.
  ASSERT_NE(dynamic_cast<TVazFastEncryption*>(classic.get()), nullptr);
  EXPECT_EQ(static_cast<TVazFastEncryption*>(classic.get())->Key(), 1234);
  auto negative = MakeEncryption(emClassic1, u"-77");  // no ";": the whole key
  ASSERT_NE(negative, nullptr);
  EXPECT_EQ(static_cast<TVazFastEncryption*>(negative.get())->Key(), -77);
  // The number must be complete and fit 32 bits: a letter inside, nothing after the semicolon, a
  // value above 2147483647 and a lone minus sign each give null.
  for (const char16_t* bad : {u"pw;12a4", u"pw;", u"pw;99999999999", u"pw;-"}) {
    EXPECT_EQ(MakeEncryption(emClassic1, bad), nullptr) << std::string(bad, bad + 1);
  }

  auto c5a = MakeEncryption(emClassic5, u"egyik;kulcs");
  auto c5b = MakeEncryption(emClassic5, u"masik;kulcs");
  EXPECT_EQ(static_cast<TVazFastEncryption*>(c5a.get())->Key(),
            static_cast<TVazFastEncryption*>(c5b.get())->Key());
  EXPECT_EQ(static_cast<TVazFastEncryption*>(c5a.get())->Key(), KeyStringHash(u"kulcs"));
  // Unlike emClassic5, emFast hashes the whole text, including the semicolon and what precedes it.
  auto fast = MakeEncryption(emFast, u"egyik;kulcs");
  EXPECT_EQ(static_cast<TVazFastEncryption*>(fast.get())->Key(), KeyStringHash(u"egyik;kulcs"));

  EXPECT_NE(dynamic_cast<TVazBlowfishEncryption*>(MakeEncryption(emBlowfish, u"k").get()), nullptr);
  EXPECT_NE(dynamic_cast<TVazRijndaelEncryption*>(MakeEncryption(emRijndael, u"k").get()), nullptr);
  EXPECT_NE(dynamic_cast<TVazNoEncryption*>(MakeEncryption(emNone, u"").get()), nullptr);
  EXPECT_NE(dynamic_cast<TVazNoEncryption*>(MakeEncryption(emProtection, u"k").get()), nullptr);
  for (auto m : {emProtection, emClassic1, emClassic5, emFast, emBlowfish, emRijndael})
    EXPECT_EQ(MakeEncryption(m, u""), nullptr) << int(m);
}

TEST(TvwCryptor, InitializeAndReset) {
  TvwCryptor c;
  EXPECT_TRUE(c.Initialize());  // emNone with no key: a no-op encryption
  EXPECT_NE(c.Encryption(), nullptr);
  c.SetEncryptionMethod(emRijndael);
  EXPECT_FALSE(c.Initialize());  // empty key
  c.SetKey(u"k");
  EXPECT_TRUE(c.Initialize());
  EXPECT_NE(dynamic_cast<TVazRijndaelEncryption*>(c.Encryption()), nullptr);
  c.Reset();
  EXPECT_EQ(c.Encryption(), nullptr);
  c.SetEncryptionMethod(emClassic1);
  c.SetKey(u"pw;nonumber");
  EXPECT_FALSE(c.Initialize());
  EXPECT_EQ(c.Encryption(), nullptr);
}

TEST(TableEncryption, ScramblePasswordIsItsOwnInverse) {
  EXPECT_EQ(ScramblePasswordW(u""), u"");
  EXPECT_EQ(ScramblePasswordA(""), "");
  // In these examples each character is XORed with 0xFFFC, or 0xFC in the narrow form: 0x41
  // becomes 0xFFBD or 0xBD. A second pass therefore restores the text.
  EXPECT_EQ(ScramblePasswordW(u"AB"), std::u16string({char16_t(0xFFBD), char16_t(0xFFBE)}));
  EXPECT_EQ(ScramblePasswordA("AB"), std::string({char(0xBD), char(0xBE)}));
  for (std::u16string s : {u"jelszó", u"x", u"ŐŰ űő 123"}) EXPECT_EQ(ScramblePasswordW(ScramblePasswordW(s)), s);
  EXPECT_EQ(ScramblePasswordA(ScramblePasswordA("Jelsz\xF3")), "Jelsz\xF3");
}

TEST(TableEncryption, MethodMappings) {
  // The input is a raw byte, so values outside the enumeration can be tried. The top bit is
  // ignored: 0x80 | emRijndael still maps to temRijndael, while 0xFF leaves 0x7F, which is no
  // method and gives temNone.
  struct Case { uint8_t in; TVazEncryptionMethod out; } to_vaz[] = {
      {emNone, temNone}, {emProtection, temProtection}, {emClassic1, temClassic},
      {emClassic5, temClassic}, {emFast, temFastEncrypt}, {emBlowfish, temBlowfish},
      {emRijndael, temRijndael}, {7, temNone}, {0x80 | emRijndael, temRijndael}, {0xFF, temNone},
  };
  for (const auto& c : to_vaz) EXPECT_EQ(ToVazEncryptionMethod(c.in), c.out) << int(c.in);
  struct Back { uint8_t in; TvwEncryptionMethod out; } to_dw[] = {
      {temDefault, emNone}, {temNone, emNone}, {temProtection, emProtection}, {temClassic, emClassic5},
      {temFastEncrypt, emFast}, {temBlowfish, emBlowfish}, {temRijndael, emRijndael}, {9, emNone},
      {0x80 | temBlowfish, emBlowfish},
  };
  // The mappings are not inverses: both Classic methods become temClassic, which comes back as
  // emClassic5, so emClassic1 is lost on a round trip.
  for (const auto& c : to_dw) EXPECT_EQ(ToDwEncryptionMethod(c.in), c.out) << int(c.in);
}

}  // namespace
}  // namespace vaz

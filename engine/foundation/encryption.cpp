/*
 * Encrypts and decrypts buffers in place without changing their length, under a cipher picked from
 * a method and a text key. TvwCryptor holds both settings, and its Initialize turns them into one
 * cipher object that stays in use until it is replaced or Reset. The classic and fast methods
 * reduce the key to an Int32 for a three-pass byte scrambler. Blowfish and AES take the MD5 digest
 * of the key text and share one chaining scheme, which also covers a last partial block. Two small
 * mappings translate between the two method enumerations.
 */
#include "engine/foundation/encryption.h"

#include <nettle/aes.h>
#include <nettle/blowfish.h>
#include <nettle/md5.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/foundation/engine_constants.h"

namespace vaz {

// ---------------------------------------------------------------------------
// Method mappings

TVazEncryptionMethod ToVazEncryptionMethod(uint8_t M) {
  // The top bit is masked off before the lookup, so 0x80 plus a method maps like the method
  // itself. Both classic variants become temClassic, and an unknown value becomes temNone.
  switch (M & 0x7F) {
    case emNone: return temNone;
    case emProtection: return temProtection;
    case emClassic1:
    case emClassic5: return temClassic;
    case emFast: return temFastEncrypt;
    case emBlowfish: return temBlowfish;
    case emRijndael: return temRijndael;
    default: return temNone;
  }
}

// Not a full inverse of the mapping above: emClassic1 goes to temClassic and comes back as
// emClassic5.
TvwEncryptionMethod ToDwEncryptionMethod(uint8_t B) {
  switch (B & 0x7F) {
    case temProtection: return emProtection;
    case temClassic: return emClassic5;
    case temFastEncrypt: return emFast;
    case temBlowfish: return emBlowfish;
    case temRijndael: return emRijndael;
    default: return emNone;
  }
}

// ---------------------------------------------------------------------------
// Key hash and password form

int32_t KeyStringHash(std::u16string_view Text) {
  // The arithmetic is unsigned so that sums wrap modulo 2^32. An empty text returns the seed
  // itself.
  uint32_t h = kKeyStringHashSeed;
  for (size_t i = 0; i < Text.size(); ++i) {
    const uint32_t code = Text[i];
    // Position i + 1 is odd exactly when i is even.
    h += (i % 2 == 0) ? (code << 16) : code;
    // The rotation carries earlier characters into other bit positions, so the order of the
    // characters affects the result.
    h = std::rotr(h, 8);
  }
  return static_cast<int32_t>(h);
}

// Reverses the text and inverts each byte, so a second call restores the original. "AB" (41 42
// hex) becomes BD BE.
std::string ScramblePasswordA(std::string_view Text) {
  std::string out(Text.rbegin(), Text.rend());
  for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  return out;
}

// The same transformation on whole 16-bit units; the two bytes inside a unit are not swapped.
std::u16string ScramblePasswordW(std::u16string_view Text) {
  std::u16string out(Text.rbegin(), Text.rend());
  for (char16_t& c : out) c = static_cast<char16_t>(~c);
  return out;
}

// ---------------------------------------------------------------------------
// Fast scrambler

namespace {

// The register pair of one pass: L low, H high half of the key at its start.
struct ScramblerState {
  uint16_t L;
  uint16_t H;
};

// Steps 1 to 4 of a byte: advances the registers and gives the byte that is
// added to (or taken from) the data.
inline uint8_t ScramblerStep(ScramblerState& s, const TvwScramblerPass& p) {
  const uint32_t sum = static_cast<uint32_t>(s.H) + p.AddHigh;
  s.H = static_cast<uint16_t>(sum);
  // The carry out of the high-half addition goes into the low half. With H = FFFF and AddHigh = 1,
  // H becomes 0 and L gains an extra 1.
  s.L = static_cast<uint16_t>(s.L + p.AddLow + (sum >> 16));

  // Both edge bits are read before either register shifts, because each register takes in the bit
  // from the other's old value.
  const uint16_t top_of_l = s.L >> 15;
  const uint16_t bottom_of_h = s.H & 1;
  s.H = static_cast<uint16_t>((s.H >> 1) | (top_of_l << 15));
  s.L = static_cast<uint16_t>((s.L << 1) + bottom_of_h);

  // The masks apply when the low byte of L has an even number of set bits, and zero counts as
  // even.
  if (std::popcount(static_cast<unsigned>(s.L & 0xFF)) % 2 == 0) {
    s.L ^= p.MaskLow;
    s.H ^= p.MaskHigh;
  }

  // Exchanges the low byte of H with the high byte of L. Both are saved first, since the first
  // assignment overwrites the low byte of H.
  const uint16_t low_of_h = s.H & 0xFF;
  const uint16_t high_of_l = s.L >> 8;
  s.H = static_cast<uint16_t>((s.H & 0xFF00) | high_of_l);
  s.L = static_cast<uint16_t>((s.L & 0x00FF) | (low_of_h << 8));
  s.H = std::rotr(s.H, 1);
  return static_cast<uint8_t>(s.H >> 8);
}

// Step 6: the scrambled byte feeds back into both registers.
inline void ScramblerFeedback(ScramblerState& s, uint8_t scrambled) {
  s.L ^= scrambled;
  // Uses L after the scrambled byte has been mixed in, so swapping these two statements would
  // change the key stream.
  s.H ^= static_cast<uint16_t>((s.L & 0xFF) << 8);
}

// How many leading bytes the passes cover. A non-zero multiple of the window
// is scrambled whole: taking the remainder there would leave the buffer in
// plain text while it counts as encrypted.
int32_t ScrambledLength(int32_t size) {
  if (size <= 0) return 0;
  // The result depends on the size alone, so encryption and decryption of the same buffer cover
  // the same bytes.
  const int32_t n = size % kFastScramblerWindow;
  return n == 0 ? size : n;
}

// Runs one pass over n bytes, starting from fresh registers. The middle pass walks from the last
// byte to the first, so feedback travels through the data in both directions.
void ScramblerPass(int32_t key, int pass, uint8_t* data, int32_t n, bool encrypt) {
  const TvwScramblerPass& p = kFastScramblerPasses[pass];
  ScramblerState s{static_cast<uint16_t>(static_cast<uint32_t>(key) & 0xFFFF),
                   static_cast<uint16_t>(static_cast<uint32_t>(key) >> 16)};
  const bool backwards = pass == 1;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t& b = data[backwards ? n - 1 - i : i];
    const uint8_t k = ScramblerStep(s, p);
    uint8_t scrambled;
    if (encrypt) {
      // Addition wraps at 256 and the subtraction below undoes it: F0 + 20 gives 10 hex, and 10 -
      // 20 gives F0 again.
      b = static_cast<uint8_t>(b + k);
      scrambled = b;
    } else {
      // Saved before the subtraction, because the feedback needs the scrambled byte in both
      // directions. Feeding back plain text here would make the registers diverge from those used
      // to encrypt.
      scrambled = b;
      b = static_cast<uint8_t>(b - k);
    }
    ScramblerFeedback(s, scrambled);
  }
}

}  // namespace

void FastEncryptBuffer(int32_t Key, void* Data, int32_t Size) {
  const int32_t n = ScrambledLength(Size);
  auto* bytes = static_cast<uint8_t*>(Data);
  for (int pass = 0; pass < 3; ++pass) ScramblerPass(Key, pass, bytes, n, true);
}

void FastDecryptBuffer(int32_t Key, void* Data, int32_t Size) {
  const int32_t n = ScrambledLength(Size);
  auto* bytes = static_cast<uint8_t*>(Data);
  // Passes are undone in reverse order, since each one worked on the output of the pass before it.
  for (int pass = 2; pass >= 0; --pass) ScramblerPass(Key, pass, bytes, n, false);
}

void TVazFastEncryption::EncryptBlock(void* Data, int32_t Size) { FastEncryptBuffer(FKey, Data, Size); }
void TVazFastEncryption::DecryptBlock(void* Data, int32_t Size) { FastDecryptBuffer(FKey, Data, Size); }

// ---------------------------------------------------------------------------
// Published ciphers

std::array<uint8_t, 16> PassPhraseDigest(std::u16string_view PassPhrase) {
  // Characters are split low byte first, independent of the host's byte order: "A" is hashed as 41
  // 00. The 16-byte digest is exactly the key length both block ciphers take.
  std::vector<uint8_t> bytes;
  bytes.reserve(PassPhrase.size() * 2);
  for (char16_t c : PassPhrase) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), bytes.data());
  std::array<uint8_t, 16> digest{};
  md5_digest(&ctx, digest.size(), digest.data());
  return digest;
}

namespace {

class BlowfishCipher : public TvwBlockCipher {
 public:
  explicit BlowfishCipher(const std::array<uint8_t, 16>& key) {
    // A weak key is reported but still usable; the table key is what it is.
    (void)blowfish128_set_key(&ctx_, key.data());
  }
  int32_t BlockSize() const override { return BLOWFISH_BLOCK_SIZE; }
  void Encrypt(const uint8_t* in, uint8_t* out) const override {
    // Nettle takes the destination before the source, the reverse of this method's parameters.
    blowfish_encrypt(&ctx_, BLOWFISH_BLOCK_SIZE, out, in);
  }
  void Decrypt(const uint8_t* in, uint8_t* out) const override {
    blowfish_decrypt(&ctx_, BLOWFISH_BLOCK_SIZE, out, in);
  }

 private:
  blowfish_ctx ctx_;
};

class Aes128Cipher : public TvwBlockCipher {
 public:
  explicit Aes128Cipher(const std::array<uint8_t, 16>& key) {
    aes128_set_encrypt_key(&enc_, key.data());
    // The decryption schedule is derived from the encryption schedule, so enc_ must be set first.
    aes128_invert_key(&dec_, &enc_);
  }
  int32_t BlockSize() const override { return AES_BLOCK_SIZE; }
  void Encrypt(const uint8_t* in, uint8_t* out) const override {
    aes128_encrypt(&enc_, AES_BLOCK_SIZE, out, in);
  }
  void Decrypt(const uint8_t* in, uint8_t* out) const override {
    aes128_decrypt(&dec_, AES_BLOCK_SIZE, out, in);
  }

 private:
  aes128_ctx enc_;
  aes128_ctx dec_;
};

inline void XorInto(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

}  // namespace

TVazDCPEncryption::TVazDCPEncryption(std::unique_ptr<TvwBlockCipher> Cipher) : FCipher(std::move(Cipher)) {
  // The start of the chain is the encryption of a zero block, so it follows from the key and both
  // directions derive the same value. A cipher with 8-byte blocks writes just the first 8 bytes.
  const std::array<uint8_t, 16> zero{};
  FCipher->Encrypt(zero.data(), FInitVector.data());
}

// Handles the bytes left after the last whole block by XORing them with the encrypted chain value.
// XOR undoes itself, so both directions call this same method and use the cipher's Encrypt. The
// count must be below the block size.
void TVazDCPEncryption::XorTail(uint8_t* tail, int32_t count, const std::array<uint8_t, 16>& last) const {
  if (count <= 0) return;
  std::array<uint8_t, 16> stream{};
  FCipher->Encrypt(last.data(), stream.data());
  XorInto(tail, stream.data(), count);
}

void TVazDCPEncryption::EncryptBlock(void* Data, int32_t Size) {
  const int32_t bs = FCipher->BlockSize();
  auto* p = static_cast<uint8_t*>(Data);
  std::array<uint8_t, 16> prev = FInitVector;
  int32_t pos = 0;
  // Each block is XORed with the previous cipher text before it is encrypted. With 8-byte blocks,
  // 20 bytes make two chained blocks and a tail of 4; data shorter than a block goes straight to
  // the tail with the initial vector.
  for (; Size - pos >= bs; pos += bs) {
    XorInto(p + pos, prev.data(), bs);
    FCipher->Encrypt(p + pos, p + pos);
    std::memcpy(prev.data(), p + pos, static_cast<size_t>(bs));
  }
  XorTail(p + pos, Size - pos, prev);
}

void TVazDCPEncryption::DecryptBlock(void* Data, int32_t Size) {
  const int32_t bs = FCipher->BlockSize();
  auto* p = static_cast<uint8_t*>(Data);
  std::array<uint8_t, 16> prev = FInitVector;
  std::array<uint8_t, 16> cipher_text{};
  int32_t pos = 0;
  for (; Size - pos >= bs; pos += bs) {
    // Decryption overwrites the block in place, so its cipher text is copied first; the next block
    // or the tail needs it as chain value.
    std::memcpy(cipher_text.data(), p + pos, static_cast<size_t>(bs));
    FCipher->Decrypt(p + pos, p + pos);
    XorInto(p + pos, prev.data(), bs);
    prev = cipher_text;
  }
  XorTail(p + pos, Size - pos, prev);
}

TVazBlowfishEncryption::TVazBlowfishEncryption(std::u16string_view PassPhrase)
    : TVazDCPEncryption(std::make_unique<BlowfishCipher>(PassPhraseDigest(PassPhrase))) {}

TVazRijndaelEncryption::TVazRijndaelEncryption(std::u16string_view PassPhrase)
    : TVazDCPEncryption(std::make_unique<Aes128Cipher>(PassPhraseDigest(PassPhrase))) {}

// ---------------------------------------------------------------------------
// Cryptor

namespace {

// The part after the last ";" (the whole key when it has none).
std::u16string_view AfterLastSemicolon(std::u16string_view key) {
  const size_t p = key.rfind(u';');
  return p == std::u16string_view::npos ? key : key.substr(p + 1);
}

// A decimal Int32 with an optional sign and nothing else.
bool TryParseDecimalInt32(std::u16string_view text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = v * 10 + (text[i] - u'0');
    // Allows a magnitude of 2147483648 so that "-2147483648" parses; the range check below rejects
    // it without the minus. Stopping here also keeps long digit strings from overflowing v.
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

// Changing the method or the key leaves an existing cipher object as it is; Initialize must run
// again for the new setting to take effect.
void TvwCryptor::SetEncryptionMethod(TvwEncryptionMethod Value) {
  if (FEncryptionMethod != Value) FEncryptionMethod = Value;
}

void TvwCryptor::SetKey(const std::u16string& Value) {
  if (FKey != Value) FKey = Value;
}

bool TvwCryptor::Initialize() {
  // A missing key returns before the assignment, so the previous cipher object survives. A key
  // that CreateEncryption cannot use replaces it with null.
  if (FEncryptionMethod != emNone && FKey.empty()) return false;
  FEncryption = CreateEncryption();
  return FEncryption != nullptr;
}

std::unique_ptr<TVazEncryption> TvwCryptor::CreateEncryption() const {
  if (FEncryptionMethod != emNone && FKey.empty()) return nullptr;
  switch (FEncryptionMethod) {
    case emNone:
    case emProtection: return std::make_unique<TVazNoEncryption>();
    case emClassic1: {
      int32_t key = 0;
      // The text after the last semicolon must be a number: "AB;12" gives key 12, while "AB;x"
      // gives no cipher.
      if (!TryParseDecimalInt32(AfterLastSemicolon(FKey), key)) return nullptr;
      return std::make_unique<TVazFastEncryption>(key);
    }
    // For "ab;cd" this hashes "cd", whereas emFast hashes the whole text including the semicolon.
    case emClassic5: return std::make_unique<TVazFastEncryption>(KeyStringHash(AfterLastSemicolon(FKey)));
    case emFast: return std::make_unique<TVazFastEncryption>(KeyStringHash(FKey));
    case emBlowfish: return std::make_unique<TVazBlowfishEncryption>(FKey);
    case emRijndael: return std::make_unique<TVazRijndaelEncryption>(FKey);
  }
  return nullptr;
}

std::u16string TvwCryptor::Password() const {
  constexpr size_t kPasswordLength = 10;
  if (FEncryptionMethod == emClassic1) {
    const size_t p = FKey.rfind(u';');
    if (p == std::u16string::npos) throw Exception(std::string("Invalid Key"));
    // Takes what precedes the last semicolon, at most 10 characters, and raises ASCII letters to
    // upper case: "secret;12" gives "SECRET".
    std::u16string pw = FKey.substr(0, std::min(p, kPasswordLength));
    for (char16_t& c : pw)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return pw;
  }
  if (FEncryptionMethod == emProtection) return FKey.substr(0, kPasswordLength);
  return {};
}

bool TvwCryptor::CanBeClassic() const { return FKey.find(u';') != std::u16string::npos; }

// Tests whether Other undoes this object's cipher by a round trip over 4000 bytes, so keys are
// never compared directly. Initialize must have succeeded before, otherwise the answer is false.
bool TvwCryptor::IsCorrectEncryption(TVazEncryption* Other) const {
  if (FEncryption == nullptr || Other == nullptr) return false;
  constexpr int32_t kProbeValues = 1000;
  std::array<uint8_t, kProbeValues * 4> probe{};
  for (int32_t i = 0; i < kProbeValues; ++i) {
    // Writes the numbers 0 to 999 as 4-byte values, low byte first; 258 becomes 02 01 00 00.
    for (int b = 0; b < 4; ++b) probe[static_cast<size_t>(i * 4 + b)] = static_cast<uint8_t>(i >> (8 * b));
  }
  const auto original = probe;
  FEncryption->EncryptBlock(probe.data(), static_cast<int32_t>(probe.size()));
  Other->DecryptBlock(probe.data(), static_cast<int32_t>(probe.size()));
  return probe == original;
}

void TvwCryptor::Reset() { FEncryption.reset(); }

}  // namespace vaz

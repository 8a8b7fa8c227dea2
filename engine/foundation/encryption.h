// Table encryption: the method and key of a table (TvwCryptor), the password
// the table header stores, and the block encryption objects the page manager
// and the table header apply in place to whole buffers.
//
// Four block encryptions exist: none, the engine's own fast scrambler (keyed
// by a number or by the hash of a text), Blowfish and Rijndael (AES-128).
// The two published ciphers take the MD5 digest of the pass phrase's UTF-16
// bytes as a 128-bit key and run in CBC mode from the encrypted zero block;
// a tail shorter than a block is XORed with the encryption of the last
// ciphertext block, so the output always has the input's length.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/runtime_errors.h"

namespace vaz {

// The method as the engine's encryption layer names it (one byte).
enum TvwEncryptionMethod : uint8_t {
  emNone = 0,
  emProtection = 1,  // password only, data stays plain
  emClassic1 = 2,    // password;number
  emClassic5 = 3,    // password;text (the text's hash is the key)
  emFast = 4,        // text (its hash is the key)
  emBlowfish = 5,
  emRijndael = 6,
};

// The method as tables and the engine interface name it.
enum TVazEncryptionMethod : uint8_t {
  temDefault = 0,
  temNone = 1,
  temProtection = 2,
  temClassic = 3,
  temFastEncrypt = 4,
  temBlowfish = 5,
  temRijndael = 6,
};

// Conversions between the two; bit 7 of the input is ignored, unknown values
// give temNone and emNone.
TVazEncryptionMethod ToVazEncryptionMethod(uint8_t M);
TvwEncryptionMethod ToDwEncryptionMethod(uint8_t B);

// Block encryption: both operations work in place on Size bytes.
class TVazEncryption : public TObject {
 public:
  virtual void EncryptBlock(void* Data, int32_t Size) = 0;
  virtual void DecryptBlock(void* Data, int32_t Size) = 0;
  // Whether the blocks come out other than they went in: a writer that
  // encrypts a copy of its data need not copy for one that leaves them.
  virtual bool Transforms() const { return true; }
};

// Leaves the data as it is (no encryption and password protection).
class TVazNoEncryption : public TVazEncryption {
 public:
  void EncryptBlock(void* /*Data*/, int32_t /*Size*/) override {}
  void DecryptBlock(void* /*Data*/, int32_t /*Size*/) override {}
  bool Transforms() const override { return false; }
};

// The engine's fast scrambler under a 32-bit key.
class TVazFastEncryption : public TVazEncryption {
 public:
  explicit TVazFastEncryption(int32_t Key) : FKey(Key) {}
  void EncryptBlock(void* Data, int32_t Size) override;
  void DecryptBlock(void* Data, int32_t Size) override;
  int32_t Key() const { return FKey; }

 private:
  int32_t FKey;
};

// A block cipher of a published algorithm: one block in, one block out.
class TvwBlockCipher {
 public:
  virtual ~TvwBlockCipher() = default;
  virtual int32_t BlockSize() const = 0;
  virtual void Encrypt(const uint8_t* In, uint8_t* Out) const = 0;
  virtual void Decrypt(const uint8_t* In, uint8_t* Out) const = 0;
};

// CBC over a published block cipher, restarted from the initial vector on
// every call.
class TVazDCPEncryption : public TVazEncryption {
 public:
  explicit TVazDCPEncryption(std::unique_ptr<TvwBlockCipher> Cipher);
  void EncryptBlock(void* Data, int32_t Size) override;
  void DecryptBlock(void* Data, int32_t Size) override;

 private:
  // A tail shorter than a block: XORed with the encryption of `last`.
  void XorTail(uint8_t* tail, int32_t count, const std::array<uint8_t, 16>& last) const;

  std::unique_ptr<TvwBlockCipher> FCipher;
  std::array<uint8_t, 16> FInitVector{};  // the encrypted zero block
};

class TVazBlowfishEncryption : public TVazDCPEncryption {
 public:
  explicit TVazBlowfishEncryption(std::u16string_view PassPhrase);
};

class TVazRijndaelEncryption : public TVazDCPEncryption {
 public:
  explicit TVazRijndaelEncryption(std::u16string_view PassPhrase);
};

// The MD5 digest of the pass phrase's UTF-16 little-endian bytes.
std::array<uint8_t, 16> PassPhraseDigest(std::u16string_view PassPhrase);

// The scrambler key of a text: a fixed seed, each character added (shifted
// left by 16 at odd 1-based positions), rotated right by 8 after each.
int32_t KeyStringHash(std::u16string_view Text);

// The fast scrambler itself; decryption exactly inverts encryption for every
// key and length.
void FastEncryptBuffer(int32_t Key, void* Data, int32_t Size);
void FastDecryptBuffer(int32_t Key, void* Data, int32_t Size);

// The stored form of a password: reversed, each byte or 16-bit unit
// inverted. Applying it twice gives the text back.
std::string ScramblePasswordA(std::string_view Text);
std::u16string ScramblePasswordW(std::u16string_view Text);

// A table's encryption method and key, and the encryption object made from
// them.
class TvwCryptor : public TObject {
 public:
  TvwCryptor() = default;

  TvwEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
  void SetEncryptionMethod(TvwEncryptionMethod Value);
  const std::u16string& Key() const { return FKey; }
  void SetKey(const std::u16string& Value);
  // The encryption object made by Initialize; nil before.
  TVazEncryption* Encryption() const { return FEncryption.get(); }

  // False when a method other than emNone has an empty key; otherwise
  // Encryption becomes CreateEncryption and the result says whether one was
  // made.
  bool Initialize();
  // A new encryption object for the method and key (the caller owns it), or
  // nil when the key does not fit the method.
  std::unique_ptr<TVazEncryption> CreateEncryption() const;
  // The password the table header stores: emClassic1 the part before the
  // last ";" in ASCII capitals, emProtection the key, both cut to 10
  // characters; empty for the other methods. Raises Exception "Invalid Key"
  // for an emClassic1 key without ";".
  std::u16string Password() const;
  // The key holds a ";".
  bool CanBeClassic() const;
  // Whether Other decrypts what this cryptor's encryption encrypts: a probe
  // of the Int32 values 0 to 999 goes through both. False when either side
  // has no encryption object.
  bool IsCorrectEncryption(TVazEncryption* Other) const;
  // Frees the encryption object.
  void Reset();

 private:
  TvwEncryptionMethod FEncryptionMethod = emNone;
  std::u16string FKey;
  std::unique_ptr<TVazEncryption> FEncryption;
};

}  // namespace vaz

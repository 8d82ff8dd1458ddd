#include "UPasswordCipher.h"

#include <nettle/des.h>
#include <nettle/md5.h>

#include <array>
#include <cstdint>

#include "UConfigSettings.h"
#include "UEncoding.h"
#include "UException.h"

namespace tabulith {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string HexOf(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text += kHexDigits[bytes[i] >> 4];
    text += kHexDigits[bytes[i] & 0x0F];
  }
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

des_ctx KeyOf(std::string_view passphrase) {
  std::string keyText = PasswordKeyText(passphrase);
  std::array<std::uint8_t, DES_KEY_SIZE> key{};
  for (std::size_t i = 0; i < key.size() && i < keyText.size(); ++i)
    key[i] = static_cast<std::uint8_t>(keyText[i]);
  des_ctx ctx;
  // The parity bits are not checked; a key text of hexadecimal digits is
  // never one of the weak keys.
  des_set_key(&ctx, key.data());
  return ctx;
}

}  // namespace

std::string PasswordKeyText(std::string_view passphrase) {
  std::string utf16 = Utf8ToUtf16(passphrase, false);
  std::size_t characters = Utf8Length(passphrase);
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, std::min(characters, utf16.size()),
             reinterpret_cast<const std::uint8_t*>(utf16.data()));
  std::array<std::uint8_t, MD5_DIGEST_SIZE> digest{};
  md5_digest(&md5, digest.size(), digest.data());
  return HexOf(digest.data(), digest.size());
}

std::string EncryptPassword(std::string_view password, std::string_view passphrase) {
  if (password.empty()) return std::string();
  if (password.back() == '\0') throw Exception("Error: the last char is NULL char.");
  std::string plain(password);
  plain.resize((plain.size() + DES_BLOCK_SIZE - 1) / DES_BLOCK_SIZE * DES_BLOCK_SIZE, '\0');
  std::string cipher(plain.size(), '\0');
  des_ctx ctx = KeyOf(passphrase);
  des_encrypt(&ctx, plain.size(), reinterpret_cast<std::uint8_t*>(cipher.data()),
              reinterpret_cast<const std::uint8_t*>(plain.data()));
  return HexOf(reinterpret_cast<const std::uint8_t*>(cipher.data()), cipher.size());
}

std::string DecryptPassword(std::string_view hexText, std::string_view passphrase) {
  std::string bytes;
  for (std::size_t i = 0; i < hexText.size(); i += 2) {
    int high = HexValue(hexText[i]);
    int low = i + 1 < hexText.size() ? HexValue(hexText[i + 1]) : -1;
    if (high < 0 || low < 0) throw Exception("Error: not a Hex String");
    bytes += static_cast<char>(high * 16 + low);
  }
  bytes.resize(bytes.size() / DES_BLOCK_SIZE * DES_BLOCK_SIZE);
  std::string plain(bytes.size(), '\0');
  des_ctx ctx = KeyOf(passphrase);
  des_decrypt(&ctx, bytes.size(), reinterpret_cast<std::uint8_t*>(plain.data()),
              reinterpret_cast<const std::uint8_t*>(bytes.data()));
  while (!plain.empty() && plain.back() == '\0') plain.pop_back();
  return plain;
}

std::string EncryptPassword(std::string_view password) {
  return EncryptPassword(password, ConfigSettings().passwordPassphrase);
}

std::string DecryptPassword(std::string_view hexText) {
  return DecryptPassword(hexText, ConfigSettings().passwordPassphrase);
}

}  // namespace tabulith

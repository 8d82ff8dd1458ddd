#pragma once

#include <string>
#include <string_view>

// Stored passwords (logon entries of the registry, session and batch files)
// are kept encrypted, so that they are not readable at a glance. The key is
// made from a five-digit passphrase (config.ini, [Security]
// PasswordPassphrase): the MD5 digest of the passphrase's first n bytes in
// UTF-16LE (n = its length), as 32 upper-case hexadecimal digits, of which the
// first 8 characters are a single-DES key. The password's UTF-8 bytes are
// padded with NUL bytes to whole 8-byte blocks, encrypted block by block
// (ECB) and written as upper-case hexadecimal digits. This protects against a
// glance, not against someone who has the program: files holding stored
// passwords are also kept readable by their owner only.
namespace tabulith {

// The key text for a passphrase (exposed for tests).
std::string PasswordKeyText(std::string_view passphrase);

// Empty text gives empty text. Throws Exception "Error: the last char is NULL
// char." when the password ends with a NUL character (it could not be told
// from the padding).
std::string EncryptPassword(std::string_view password, std::string_view passphrase);
// Throws Exception "Error: not a Hex String" for anything but pairs of
// hexadecimal digits; an incomplete last block is ignored; trailing NUL
// bytes are removed.
std::string DecryptPassword(std::string_view hexText, std::string_view passphrase);

// The same with the process-wide passphrase setting.
std::string EncryptPassword(std::string_view password);
std::string DecryptPassword(std::string_view hexText);

}  // namespace tabulith

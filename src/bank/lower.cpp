/*
 * Turns text into keys that compare equal across composed and decomposed spelling and across case.
 * AliasKey composes with NFCText first and then lower-cases with ToLowerText. Both take a shortcut
 * for pure ASCII that needs no ICU call, and NFCText hands back its input when ICU reports a
 * failure.
 */
#include "bank/lower.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/text.h"

namespace tv {

namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string ToLowerText(std::string_view s) {
  if (isAscii(s)) return ToLowerAscii(s);
  std::vector<char32_t> cps = DecodeUtf8(s);
  for (char32_t& cp : cps) cp = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
  return EncodeUtf8(cps);
}

std::string NFCText(std::string_view s) {
  if (isAscii(s)) return std::string(s);
  // Looked up once behind a C++ static: renders sharing a bank resolve lyrics on several
  // threads, and ICU's own first-use guard is invisible to ThreadSanitizer.
  static const icu::Normalizer2* const nfc = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return U_FAILURE(status) ? nullptr : instance;
  }();
  UErrorCode status = U_ZERO_ERROR;
  // Decoding turns bad bytes into U+FFFD, so a round trip that differs marks invalid UTF-8, which
  // must be returned untouched.
  if (!nfc || EncodeUtf8(DecodeUtf8(s)) != s) return std::string(s);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), s.size()));
  if (nfc->isNormalized(text, status) && U_SUCCESS(status)) return std::string(s);
  // ICU calls do nothing when handed a failed status, so an error from isNormalized has to be
  // cleared before normalize.
  status = U_ZERO_ERROR;
  icu::UnicodeString out = nfc->normalize(text, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::string AliasKey(std::string_view s) { return ToLowerText(NFCText(s)); }

}  // namespace tv

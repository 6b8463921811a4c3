#include "failure.h"

#include "json_value.h"

namespace tavisk {

namespace {

// Where the JSON library's parse errors quote the token they read, which can be a whole answer.
constexpr std::string_view kQuoteOpening = "last read: '";

// The library's text with its quoted input cut to an excerpt and the whole bounded.
std::string boundedLibraryText(std::string_view text) {
  std::string result;
  const std::size_t opening = text.find(kQuoteOpening);
  if (opening == std::string_view::npos) {
    result.assign(text);
  } else {
    const std::size_t start = opening + kQuoteOpening.size();
    // The quote closes at the last apostrophe; a token may hold apostrophes of its own.
    std::size_t closing = text.rfind('\'');
    if (closing == std::string_view::npos || closing < start) closing = text.size();
    result.assign(text.substr(0, start));
    result.append(excerpt(text.substr(start, closing - start), kQuotedInputLimit));
    result.append(text.substr(closing));
  }
  return excerpt(result, kLibraryDescriptionLimit);
}

}  // namespace

std::string excerpt(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string marker = "… (";
  marker.append(std::to_string(text.size())).append(" bytes)");
  std::size_t keep = limit > marker.size() ? limit - marker.size() : 0;
  // Never split a UTF-8 sequence: back off over continuation bytes.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  std::string result(text.substr(0, keep));
  result.append(marker);
  return result;
}

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Failure& failure) {
    return failure.description;
  } catch (const std::exception& other) {
    // A library's description may quote the bytes it choked on; the failure document must stay
    // encodable whatever they were.
    return utf8Lossy(boundedLibraryText(other.what()));
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace tavisk

// The binary forms of the strings and status records: exact bytes, round
// trips, malformed input and short output buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Status.h"
#include "foundation/StringBase.h"

// Every C-heap request of the library goes through these wrappers (linked
// with --wrap=malloc,--wrap=realloc): a test can make the n-th next request
// fail to reach each out-of-memory path of a reader.
namespace {
// Holds how many more requests succeed before one is refused: with 2, two go through and the third
// gets null. It is shared by the whole test program, so a test that sets it has to put it back to
// -1.
int g_requestsBeforeFailure = -1;  // -1: never fail
int g_requests = 0;                // requests seen

bool RefuseThisRequest() {
  ++g_requests;
  if (g_requestsBeforeFailure < 0) return false;
  // Resetting before the refusal makes it a single one: later requests, such as those made while
  // cleaning up or reporting, succeed again.
  if (g_requestsBeforeFailure == 0) {
    g_requestsBeforeFailure = -1;
    return true;
  }
  --g_requestsBeforeFailure;
  return false;
}
}  // namespace

// The linker's --wrap option sends calls of malloc to __wrap_malloc and binds __real_malloc to the
// C library's function. Calling malloc inside the wrapper would therefore recurse. C linkage keeps
// the names in the exact spelling the linker looks for.
extern "C" void* __real_malloc(size_t n);
extern "C" void* __wrap_malloc(size_t n) {
  return RefuseThisRequest() ? nullptr : __real_malloc(n);
}
extern "C" void* __real_realloc(void* p, size_t n);
extern "C" void* __wrap_realloc(void* p, size_t n) {
  // As with a genuine realloc failure, null leaves the old block allocated and still owned by the
  // caller.
  return RefuseThisRequest() ? nullptr : __real_realloc(p, n);
}

namespace halden {
namespace kel {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "expected bytes are little-endian");

using exception::kBufferOverflowCode;
using exception::kDeserializationCode;
using exception::kInvalidSequenceCode;

// "03 00 00 00 61" -> the bytes.
std::string Hex(const char* text) {
  std::string bytes;
  unsigned value;
  int used;
  // %n stores the number of characters consumed and does not add to sscanf's result, so 1 means
  // that one byte was read. For "03 00" the first pass consumes 2 characters and the second 3,
  // including the space. Parsing ends quietly at the end of the text or at the first non-hex
  // character, so a typo in a row shortens its bytes.
  while (std::sscanf(text, " %2x%n", &value, &used) == 1) {
    bytes.push_back(static_cast<char>(value));
    text += used;
  }
  return bytes;
}

std::string ToHex(const std::string& bytes) {
  std::string out;
  // Holds a space, two digits and the terminator. The unsigned char cast below keeps 0xFF from
  // being sign-extended and printed as FFFFFFFF.
  char cell[4];
  for (char c : bytes) {
    std::snprintf(cell, sizeof cell, out.empty() ? "%02X" : " %02X",
                  static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += cell;
  }
  return out;
}

constexpr char kSentinel = static_cast<char>(0xA5);
// Spare bytes behind each form; an overrun of up to 8 bytes lands here and shows up as a changed
// sentinel.
constexpr size_t kGuard = 8;

// Writes x into an exactly sized buffer followed by sentinel bytes and answers
// the form; checks the cursor and that nothing was written past the form.
template <typename X>
std::string Write(const X& x) {
  const uint32_t size = x.GetSerializedSize();
  std::vector<char> buffer(size + kGuard, kSentinel);
  char* cursor = buffer.data();
  // The end handed over is exactly the announced size, so GetSerializedSize and Serialize have to
  // agree to the byte. For LocaleString("ab") that is 4 count bytes plus 3 text bytes, in a buffer
  // of 15.
  x.Serialize(&cursor, buffer.data() + size);
  EXPECT_EQ(cursor, buffer.data() + size);
  for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kSentinel) << "byte " << i;
  return std::string(buffer.data(), size);
}

// An exact-size heap copy of the input, so that a read past it is caught by
// the address sanitizer.
class Input {
 public:
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  explicit Input(const std::string& s) : size_(s.size()), data_(new char[s.size() + 1]) {
    std::memcpy(data_.get(), s.data(), s.size());
  }
  // Both pointers refer to storage this object owns, so a cursor taken from them is valid only
  // while the Input lives.
  const char* begin() const { return data_.get(); }
  const char* end() const { return data_.get() + size_; }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

// Reads x from the whole of bytes; the cursor must end at the end.
template <typename X>
void Read(X& x, const std::string& bytes) {
  Input input(bytes);
  const char* cursor = input.begin();
  x.Deserialize(&cursor, input.end());
  EXPECT_EQ(cursor, input.end());
}

template <typename T, typename W, typename C>
std::basic_string<T> Text(const StringBase<T, W, C>& s) {
  // Checks that the terminator stands right behind the counted characters. The copy goes by
  // length, so text after an inner NUL takes part in comparisons too.
  EXPECT_EQ(s.CStr()[s.Length()], T(0));
  return std::basic_string<T>(s.CStr(), s.Length());
}

std::string Describe(const WideString* message) {
  // A bare dash stands for no message at all, while a present but empty one gives a pair of
  // quotes, so expectations can tell the two apart.
  if (message == nullptr) return "-";
  std::string out = "\"";
  for (wchar_t c : Text(*message)) {
    char cell[16];
    // Characters outside printable ASCII appear as their hex value in angle brackets, so U+00E9
    // reads <E9> whatever the locale.
    std::snprintf(cell, sizeof cell, c >= 0x20 && c < 0x7F ? "%c" : "<%X>",
                  static_cast<unsigned>(c));
    out += cell;
  }
  return out + "\"";
}

std::string Describe(const StatusEntry& e) {
  return std::to_string(e.code) + " " + Describe(e.message);
}

std::string Describe(const Vector<StatusEntry>& list) {
  std::string out = "[";
  for (const StatusEntry* e = list.Begin(); e != list.End(); ++e) {
    out += (e == list.Begin() ? "" : ", ") + Describe(*e);
  }
  return out + "]";
}

std::string Describe(const Status& s) {
  // The cast selects the StatusEntry overload. Without it this call would pick the Status
  // overload, which is this very function, and recurse without end.
  return Describe(static_cast<const StatusEntry&>(s)) + " " +
         (s.details == nullptr ? std::string("no list") : Describe(*s.details));
}

void SetMessage(StatusEntry& e, const wchar_t* text) {
  // The string ends with this function, so the entry must not depend on it afterwards.
  WideString s(text);
  e.ClearMessage();
  e.SetMessage(&s);
}

void AddEntry(Status& s, int32_t code, const wchar_t* message) {
  StatusEntry e;
  e.code = code;
  if (message != nullptr) SetMessage(e, message);
  // The details pointer is null until a list exists, so this has to come before the PushBack.
  // Repeated calls keep the entries added earlier, which is how the tests build lists of several
  // entries.
  s.EnsureDetails();
  s.details->PushBack(e);
}

// The code, line and file of what f raises (code 0 when nothing is raised).
struct Raised {
  int32_t code = 0;
  int32_t line = 0;
  std::string file = "(none)";
};

// Handles the library's own exceptions only; std::bad_alloc, for instance, passes through to the
// caller.
Raised Catch(const std::function<void()>& f) {
  Raised r;
  try {
    f();
  } catch (const exception::Exception& e) {
    r.code = e.GetErrorCode();
    r.line = e.GetLine();
    // Building a std::string from a null pointer is undefined, so a null file gets a marker text.
    // It differs from the default "(none)", which means that nothing was raised.
    r.file = e.GetFile() == nullptr ? "(null)" : e.GetFile();
  }
  return r;
}

// --- Exact bytes. ---

TEST(Serialize, WritesTheExactBytesOfSmallForms) {
  Status plain;
  plain.code = -1;
  Status full;
  full.code = 7;
  SetMessage(full, L"\u00E9");
  AddEntry(full, -2, nullptr);
  AddEntry(full, 3, L"z");
  Status emptyParts;  // an empty message and an empty list
  emptyParts.code = 1;
  SetMessage(emptyParts, L"");
  emptyParts.EnsureDetails();
  StatusEntry entry;
  entry.code = -2;
  SetMessage(entry, L"x");
  // The second value lies one above 0x7FFFFFFF, the largest that the six-byte UTF-8 layout can
  // hold. The writer puts a question mark (3F) in its place, so the text takes 2 bytes.
  const wchar_t unencodable[] = {L'a', static_cast<wchar_t>(0x80000000u), 0};

  struct Row {
    const char* name;
    // Writing is delayed until the loop runs, so a failed check inside Write is reported under the
    // row's name.
    std::function<std::string()> write;
    const char* expected;
  };
  // The string families count differently. Locale and ASCII strings include the terminator, so
  // "ab" is 3 and then 61 62 00; UTF-8 and wide strings count encoded bytes and write no
  // terminator. An entry is its code and then its message in wide-string form, with length 0 for
  // no message. A status is an entry followed by a list, where a null list is written as count 0.
  // Numbers go low byte first, so -2 is FE FF FF FF.
  const Row rows[] = {
      {"empty locale string", [] { return Write(LocaleString()); }, "01 00 00 00 00"},
      {"locale string", [] { return Write(LocaleString("ab")); }, "03 00 00 00 61 62 00"},
      {"ASCII string with an inner NUL and a high byte",
       [] { return Write(AsciiString("a\0\xFF", 3)); }, "04 00 00 00 61 00 FF 00"},
      {"empty UTF-8 string", [] { return Write(Utf8String()); }, "00 00 00 00"},
      {"UTF-8 string", [] { return Write(Utf8String("h\xC3\xA9")); }, "03 00 00 00 68 C3 A9"},
      {"empty wide string", [] { return Write(WideString()); }, "00 00 00 00"},
      {"wide string", [] { return Write(WideString(L"\u00E9")); }, "02 00 00 00 C3 A9"},
      {"wide string with the largest value",
       [] { return Write(WideString(std::wstring(1, wchar_t(0x7FFFFFFF)).c_str())); },
       "06 00 00 00 FD BF BF BF BF BF"},
      {"wide string with a value UTF-8 cannot carry",
       [&] { return Write(WideString(unencodable)); }, "02 00 00 00 61 3F"},
      {"entry without message", [] { return Write(StatusEntry()); }, "00 00 00 00 00 00 00 00"},
      {"entry with message", [&] { return Write(entry); }, "FE FF FF FF 01 00 00 00 78"},
      {"empty detail list", [] { return Write(Vector<StatusEntry>()); }, "00 00 00 00"},
      {"detail list", [&] { return Write(*full.details); },
       "02 00 00 00 FE FF FF FF 00 00 00 00 03 00 00 00 01 00 00 00 7A"},
      {"status -1 without message or list", [&] { return Write(plain); },
       "FF FF FF FF 00 00 00 00 00 00 00 00"},
      {"status with empty message and empty list", [&] { return Write(emptyParts); },
       "01 00 00 00 00 00 00 00 00 00 00 00"},
      {"status with message and list", [&] { return Write(full); },
       "07 00 00 00 02 00 00 00 C3 A9 "
       "02 00 00 00 FE FF FF FF 00 00 00 00 03 00 00 00 01 00 00 00 7A"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Expected bytes go through Hex and back so that spacing in a row does not matter and a
    // mismatch prints as readable hex.
    EXPECT_EQ(ToHex(row.write()), ToHex(Hex(row.expected)));
  }
}

// --- Round trips. ---

TEST(Serialize, StringsRoundTrip) {
  // The explicit length is needed because the second byte is NUL. 80 and FF do not form valid
  // UTF-8, yet the Utf8String must bring them back unchanged: its reader does not validate, unlike
  // the wide reader, which decodes.
  const std::string bytes8("x\0\x80\xFFz", 5);
  // After the letter, these are the largest values for encodings of two to six bytes, so the text
  // takes 1+2+3+4+5+6 = 21 bytes. They need a wchar_t of 32 bits.
  const wchar_t wide[] = {L'a', 0x7FF, 0xFFFF, 0x10FFFF, 0x3FFFFFF, 0x7FFFFFFF, 0};
  const LocaleString locale[] = {LocaleString(), LocaleString(bytes8.data(), 5)};
  const AsciiString ascii[] = {AsciiString(), AsciiString("plain text")};
  const Utf8String utf8[] = {Utf8String(), Utf8String(bytes8.data(), 5)};
  const WideString wides[] = {WideString(), WideString(wide), WideString(L"\0a", 2)};

  // Every form back to back in one buffer, each read into a string that
  // held something else.
  std::string all;
  for (const auto& s : locale) all += Write(s);
  for (const auto& s : ascii) all += Write(s);
  for (const auto& s : utf8) all += Write(s);
  for (const auto& s : wides) all += Write(s);
  Input input(all);
  // One cursor runs through all forms, so each reader has to stop exactly where its own form ends;
  // a byte too many or too few derails the next one. The loops must read in the order in which the
  // forms were written.
  const char* cursor = input.begin();
  for (const auto& s : locale) {
    LocaleString back("old text");
    back.Deserialize(&cursor, input.end());
    EXPECT_EQ(Text(back), Text(s));
  }
  for (const auto& s : ascii) {
    AsciiString back("old text");
    back.Deserialize(&cursor, input.end());
    EXPECT_EQ(Text(back), Text(s));
  }
  for (const auto& s : utf8) {
    Utf8String back("old text");
    back.Deserialize(&cursor, input.end());
    EXPECT_EQ(Text(back), Text(s));
  }
  for (const auto& s : wides) {
    WideString back(L"old text");
    back.Deserialize(&cursor, input.end());
    EXPECT_EQ(Text(back), Text(s));
  }
  EXPECT_EQ(cursor, input.end());
}

TEST(Serialize, StatusRecordsRoundTrip) {
  Status empty;
  Status plain;
  plain.code = -1;
  Status full;
  full.code = Status::kGenericFailure;
  SetMessage(full, L"top \u00E9");
  AddEntry(full, -2, nullptr);
  AddEntry(full, 3, L"z");
  AddEntry(full, INT32_MIN, L"");  // an empty message reads back as none

  struct Row {
    const char* name;
    const Status* source;
    const char* expected;
  };
  // The INT32_MIN entry comes back with a dash because the form has only a zero length for both no
  // message and an empty one; the difference is lost in writing.
  const Row rows[] = {
      {"success", &empty, "0 - no list"},
      {"failure without parts", &plain, "-1 - no list"},
      {"message and list", &full, "-2147467259 \"top <E9>\" [-2 -, 3 \"z\", -2147483648 -]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Status back;  // holds parts of its own, which the read replaces
    back.code = 42;
    SetMessage(back, L"old");
    AddEntry(back, 9, L"old entry");
    Read(back, Write(*row.source));
    EXPECT_EQ(Describe(back), row.expected);

    StatusEntry entry;  // likewise: its message goes, or is replaced
    entry.code = 9;
    SetMessage(entry, L"old entry");
    // With the cast, Write works on a StatusEntry, so just the code and message are written,
    // without the list. Otherwise the entry reader would stop short and the cursor check in Read
    // would fail.
    Read(entry, Write(static_cast<const StatusEntry&>(*row.source)));
    EXPECT_EQ(Describe(entry), Describe(static_cast<const StatusEntry&>(*row.source)));
  }

  Vector<StatusEntry> list;
  Read(list, Write(*full.details));
  EXPECT_EQ(Describe(list), "[-2 -, 3 \"z\", -2147483648 -]");
  // The reader sizes the storage to the count it read, with no room to spare.
  EXPECT_EQ(list.Capacity(), 3u);
  Read(list, Write(Vector<StatusEntry>()));
  EXPECT_EQ(list.Count(), 0u);
  // Reading an empty list into a filled one also gives up the old storage, so Begin goes back to
  // null.
  EXPECT_EQ(list.Begin(), nullptr);
}

// --- Malformed and truncated input. ---

// Reads each row's bytes into a target built by make: the row's exception
// (code, line, file) must come out, the cursor stays and the target
// describes as before.
struct BadInput {
  const char* name;
  const char* bytes;
  int32_t code;
  int32_t line;      // -1: not checked
  const char* file;  // "(null)": no file recorded
};

// Callers have to name X explicitly, because it cannot be deduced from a lambda passed as a
// std::function.
template <typename X>
void ExpectRejected(const BadInput& row, const std::function<void(X&)>& make,
                    const std::function<std::string(const X&)>& describe) {
  SCOPED_TRACE(row.name);
  X target;
  make(target);
  // Taken before the read, since a reader that fails halfway might already have changed the
  // target.
  const std::string before = describe(target);
  Input input(Hex(row.bytes));
  const char* cursor = input.begin();
  Raised r = Catch([&] { target.Deserialize(&cursor, input.end()); });
  EXPECT_EQ(r.code, row.code);
  if (row.line >= 0) {
    EXPECT_EQ(r.line, row.line);
  }
  EXPECT_EQ(r.file, row.file);
  // A failed read must not move the cursor, even when it fails deep inside a nested record, so the
  // caller still knows where the rejected form began.
  EXPECT_EQ(cursor, input.begin());
  EXPECT_EQ(describe(target), before);
}

TEST(Serialize, EightBitReadersRejectMalformedForms) {
  // Running out of input raises an error without a site, whereas a wrong terminator is raised at a
  // recorded line. The order of the checks shows here: "03 00 00 00 61 62" counts 3 bytes but has
  // 2, so it fails on length before any terminator is looked at. A count of 0 is rejected because
  // even an empty string counts its NUL.
  const BadInput rows[] = {
      {"no bytes", "", kDeserializationCode, 0, "(null)"},
      {"length cut", "03 00 00", kDeserializationCode, 0, "(null)"},
      {"text cut", "03 00 00 00 61 62", kDeserializationCode, 0, "(null)"},
      {"count beyond any input", "FF FF FF FF 61 00", kDeserializationCode, 0, "(null)"},
      {"last counted byte not NUL", "03 00 00 00 61 62 63", kDeserializationCode, 1695,
       "StringBase.cc"},
      {"count of 0", "00 00 00 00", kDeserializationCode, 1695, "StringBase.cc"},
  };
  for (const BadInput& row : rows) {
    ExpectRejected<LocaleString>(
        row, [](LocaleString& s) { s.Assign("keep"); },
        [](const LocaleString& s) { return Text(s); });
    ExpectRejected<AsciiString>(
        row, [](AsciiString& s) { s.Assign("keep"); },
        [](const AsciiString& s) { return Text(s); });
  }
  // There are no terminator rows here: this form has none, and a count of 0 is a valid empty
  // string.
  const BadInput utf8Rows[] = {
      {"no bytes", "", kDeserializationCode, 0, "(null)"},
      {"length cut", "01 00", kDeserializationCode, 0, "(null)"},
      {"bytes cut", "05 00 00 00 61 62", kDeserializationCode, 0, "(null)"},
      {"count beyond any input", "FF FF FF FF", kDeserializationCode, 0, "(null)"},
  };
  for (const BadInput& row : utf8Rows) {
    ExpectRejected<Utf8String>(
        row, [](Utf8String& s) { s.Assign("keep"); }, [](const Utf8String& s) { return Text(s); });
  }
}

TEST(Serialize, WideReaderRejectsMalformedForms) {
  // The count limits the decoder, not the end of the input: with a count of 1, C3 lacks its second
  // byte although A9 follows in the buffer. C0 80 is a two-byte spelling of 0, which must be
  // written in one byte. These rows leave the line open and compare just the code and the recorded
  // name.
  const BadInput rows[] = {
      {"no bytes", "", kDeserializationCode, 0, "(null)"},
      {"length cut", "02 00 00", kDeserializationCode, 0, "(null)"},
      {"bytes cut", "02 00 00 00 C3", kDeserializationCode, 0, "(null)"},
      {"sequence cut by the count", "01 00 00 00 C3 A9", kInvalidSequenceCode, -1, "Utf8ToWide"},
      {"bad continuation byte", "02 00 00 00 C3 41", kInvalidSequenceCode, -1, "Utf8ToWide"},
      {"overlong form", "02 00 00 00 C0 80", kInvalidSequenceCode, -1, "Utf8ToWide"},
      {"stray continuation byte", "01 00 00 00 80", kInvalidSequenceCode, -1, "Utf8ToWide"},
  };
  for (const BadInput& row : rows) {
    ExpectRejected<WideString>(
        row, [](WideString& s) { s.Assign(L"keep"); },
        [](const WideString& s) { return Describe(&s); });
  }
}

TEST(Serialize, StatusReadersRejectMalformedFormsAndKeepTheTarget) {
  const BadInput entryRows[] = {
      {"no bytes", "", kDeserializationCode, 0, "(null)"},
      {"code only", "01 00 00 00", kDeserializationCode, 0, "(null)"},
      {"message length cut", "01 00 00 00 02 00", kDeserializationCode, 0, "(null)"},
      {"message cut", "01 00 00 00 03 00 00 00 61", kDeserializationCode, 0, "(null)"},
      {"malformed message", "01 00 00 00 01 00 00 00 FF", kInvalidSequenceCode, -1, "Utf8ToWide"},
  };
  // An entry takes at least 8 bytes, 4 for the code and 4 for the message length. With 16 bytes
  // left, a count of 3 is below the byte count but needs 24, so it is refused. The cut-message row
  // gets past that check, since 2 entries need 16 and 20 remain; it fails in its second entry,
  // asking for 5 bytes where 4 are left. By then one entry has been read, and it must not reach
  // the target.
  const BadInput listRows[] = {
      {"no bytes", "", kDeserializationCode, 0, "(null)"},
      {"count cut", "01 00 00", kDeserializationCode, 0, "(null)"},
      {"count 2, one entry", "02 00 00 00 01 00 00 00 00 00 00 00", kDeserializationCode, 0,
       "(null)"},
      {"count 3 within the byte count but not the entry size",
       "03 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00", kDeserializationCode, 0,
       "(null)"},
      {"count far beyond the input", "FF FF FF 1F 01 00 00 00 00 00 00 00", kDeserializationCode, 0,
       "(null)"},
      {"second entry's message cut",
       "02 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 05 00 00 00 61 62 63 64",
       kDeserializationCode, 0, "(null)"},
      {"second entry's message malformed",
       "02 00 00 00 01 00 00 00 01 00 00 00 61 02 00 00 00 01 00 00 00 C3", kInvalidSequenceCode,
       -1, "Utf8ToWide"},
  };
  // In the later rows the leading code and message are well formed and the failure comes in the
  // list. A reader that stored each part as soon as it was read would leave the target with a new
  // message and an old list.
  const BadInput statusRows[] = {
      {"no bytes", "", kDeserializationCode, 0, "(null)"},
      {"entry cut", "FF FF FF FF 00 00", kDeserializationCode, 0, "(null)"},
      {"list field missing", "FF FF FF FF 01 00 00 00 61", kDeserializationCode, 0, "(null)"},
      {"list count 2, one entry", "FF FF FF FF 01 00 00 00 61 02 00 00 00 07 00 00 00 00 00 00 00",
       kDeserializationCode, 0, "(null)"},
      {"list count far beyond the input", "01 00 00 00 00 00 00 00 FF FF FF FF",
       kDeserializationCode, 0, "(null)"},
      {"malformed message in the list",
       "01 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 01 00 00 00 80", kInvalidSequenceCode, -1,
       "Utf8ToWide"},
  };

  // Targets with and without parts of their own; the message and list
  // objects must stay the very same objects.
  const std::function<void(Status&)> statusMakers[] = {
      [](Status&) {},
      [](Status& s) {
        s.code = -9;
        SetMessage(s, L"kept");
        AddEntry(s, 4, L"kept entry");
        AddEntry(s, 5, nullptr);
      },
  };
  const std::function<std::string(const Status&)> describeStatus = [](const Status& s) {
    char where[64];
    // The addresses are part of the description because text alone would miss a message or list
    // that was freed and rebuilt with equal contents.
    std::snprintf(where, sizeof where, " @%p/%p", static_cast<const void*>(s.message),
                  static_cast<const void*>(s.details));
    return Describe(s) + where;
  };
  for (const auto& make : statusMakers) {
    for (const BadInput& row : statusRows) ExpectRejected<Status>(row, make, describeStatus);
  }

  const std::function<void(StatusEntry&)> entryMakers[] = {
      [](StatusEntry&) {},
      [](StatusEntry& e) {
        e.code = -9;
        SetMessage(e, L"kept");
      },
  };
  const std::function<std::string(const StatusEntry&)> describeEntry = [](const StatusEntry& e) {
    char where[32];
    std::snprintf(where, sizeof where, " @%p", static_cast<const void*>(e.message));
    return Describe(e) + where;
  };
  for (const auto& make : entryMakers) {
    for (const BadInput& row : entryRows) ExpectRejected<StatusEntry>(row, make, describeEntry);
  }

  const std::function<void(Vector<StatusEntry>&)> listMakers[] = {
      [](Vector<StatusEntry>&) {},
      [](Vector<StatusEntry>& v) {
        StatusEntry e;
        e.code = 4;
        SetMessage(e, L"kept entry");
        v.PushBack(e);
      },
  };
  const std::function<std::string(const Vector<StatusEntry>&)> describeList =
      [](const Vector<StatusEntry>& v) {
        char where[32];
        // The address of the first element shows whether the list kept its storage; an empty list
        // is described the same way before and after.
        std::snprintf(where, sizeof where, " @%p", static_cast<const void*>(v.Begin()));
        return Describe(v) + where;
      };
  for (const auto& make : listMakers) {
    for (const BadInput& row : listRows) {
      ExpectRejected<Vector<StatusEntry>>(row, make, describeList);
    }
  }
}

// Out of memory at each C-heap request of a read: std::bad_alloc, the record
// as it was, nothing leaked (the leak checker of the sanitizer build).
TEST(Serialize, StatusReaderKeepsTheTargetWhenMemoryRunsOut) {
  Status source;
  source.code = -3;
  SetMessage(source, L"new \u00E9");
  AddEntry(source, 1, L"one");
  AddEntry(source, 2, nullptr);
  // The form is written while no refusal is set, so only the reads below meet failing requests.
  const std::string form = Write(source);

  bool completed = false;
  int refused = 0;
  // Each round lets n requests through and refuses the next: n = 0 hits the first, n = 1 the
  // second, and so on. The loop ends once a read into a target with old parts gets through without
  // a refusal; 64 merely bounds it should that not happen.
  for (int n = 0; n < 64 && !completed; ++n) {
    SCOPED_TRACE(n);
    for (bool withParts : {false, true}) {
      Status target;
      if (withParts) {
        target.code = 5;
        SetMessage(target, L"old");
      }
      const std::string before = Describe(target);
      Input input(form);
      const char* cursor = input.begin();
      bool outOfMemory = false;
      g_requestsBeforeFailure = n;
      try {
        target.Deserialize(&cursor, input.end());
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
      // A read that needs fewer than n + 1 requests leaves the counter set. Without this reset,
      // the refusal would strike some later, unrelated request.
      g_requestsBeforeFailure = -1;
      if (outOfMemory) {
        ++refused;
        EXPECT_EQ(cursor, input.begin());
        // The new state has to be complete before the old is given up, since no request can be
        // repeated once one was refused.
        EXPECT_EQ(Describe(target), before);
      } else {
        EXPECT_EQ(Describe(target), Describe(source));
        if (withParts) completed = true;
      }
    }
  }
  EXPECT_TRUE(completed);
  // Also guards the test itself: if the wrappers were not linked in, the first round would
  // complete with nothing refused, and this check would fail.
  EXPECT_GE(refused, 8);  // each of the read's requests, with and without old parts
}

// A list count that the remaining bytes cannot hold at 8 bytes an entry is
// refused before the list's storage is requested, even when the count is
// below the number of bytes.
TEST(Serialize, ListReaderRefusesAnImpossibleCountBeforeAllocating) {
  // The form holds 4096 bytes after the count. A check of the count against the bytes left would
  // accept 4096, but that many entries need at least 32768 bytes.
  const uint32_t count = 4096;
  std::string form(4 + count, '\0');
  std::memcpy(&form[0], &count, 4);
  Input list(form);
  Input status(std::string(8, '\0') + form);  // code 0, no message, then the list
  Vector<StatusEntry> listTarget;
  Status statusTarget;
  const char* cursor = list.begin();
  int requestsBefore = g_requests;
  EXPECT_EQ(Catch([&] { listTarget.Deserialize(&cursor, list.end()); }).code, kDeserializationCode);
  // The comparison spans the whole call, so raising the exception must not go through the wrapped
  // functions either.
  EXPECT_EQ(g_requests, requestsBefore);
  cursor = status.begin();
  // Taken afresh, so that requests made since the first read are not charged to the second.
  requestsBefore = g_requests;
  EXPECT_EQ(Catch([&] { statusTarget.Deserialize(&cursor, status.end()); }).code,
            kDeserializationCode);
  EXPECT_EQ(g_requests, requestsBefore);
}

// --- Short output buffers. ---

// Each writer, given every room shorter than its form (and a cursor past
// the end), raises BufferOverflow without location, keeps the cursor and
// writes nothing.
TEST(Serialize, WritersRefuseShortBuffersAndWriteNothing) {
  Status full;
  full.code = 7;
  SetMessage(full, L"m\u00E9");
  AddEntry(full, -2, nullptr);
  AddEntry(full, 3, L"z");
  Status bare;
  StatusEntry entry;
  entry.code = 1;
  SetMessage(entry, L"\u20AC");
  // The value that cannot be encoded still takes one byte, so this form has 4 + 1 + 1 = 6 bytes.
  // It checks that the size test and the writer agree on replacements as well.
  const wchar_t unencodable[] = {static_cast<wchar_t>(0xFFFFFFFFu), L'b', 0};
  const LocaleString locale("ab");
  const AsciiString emptyAscii;
  const Utf8String utf8("\xC3\xA9");
  const WideString wide(L"\u00E9\U0010FFFF");
  const WideString wideUnencodable(unencodable);
  const WideString emptyWide;

  struct Row {
    const char* name;
    uint32_t size;
    std::function<void(char**, const char*)> write;
  };
  // The stored lambda refers to x and does not copy it. That is why the arguments below are named
  // objects, or part of one, that outlive the table; a temporary would leave a dangling reference.
  const auto row = [](const char* name, const auto& x) {
    return Row{name, x.GetSerializedSize(),
               [&x](char** cursor, const char* end) { x.Serialize(cursor, end); }};
  };
  const Row rows[] = {
      row("locale string", locale),
      row("empty ASCII string", emptyAscii),
      row("UTF-8 string", utf8),
      row("wide string", wide),
      row("wide string with values UTF-8 cannot carry", wideUnencodable),
      row("empty wide string", emptyWide),
      row("entry", entry),
      row("detail list", *full.details),
      row("status with parts", full),
      row("status without parts", bare),
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<char> buffer(r.size + kGuard, kSentinel);
    // For "ab" as a locale string, 7 bytes, the rooms are 0 to 6. A room of 4 would hold the count
    // but not the text, so a writer has to compare its full size with the room before it stores
    // the first byte.
    for (uint32_t room = 0; room < r.size; ++room) {
      SCOPED_TRACE(room);
      char* cursor = buffer.data();
      Raised raised = Catch([&] { r.write(&cursor, buffer.data() + room); });
      EXPECT_EQ(raised.code, kBufferOverflowCode);
      EXPECT_EQ(raised.line, 0);
      EXPECT_EQ(raised.file, "(null)");
      EXPECT_EQ(cursor, buffer.data());
    }
    // The cursor stands two bytes behind the end, so the room is -2. Taken as an unsigned number
    // that would look huge and the write would go ahead.
    char* cursor = buffer.data() + 2;
    Raised raised = Catch([&] { r.write(&cursor, buffer.data()); });
    EXPECT_EQ(raised.code, kBufferOverflowCode);
    EXPECT_EQ(cursor, buffer.data() + 2);
    // This has to come before the successful write below, which overwrites the sentinels. One pass
    // covers all the refused calls above.
    for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kSentinel) << "byte " << i;
    // The exact room suffices.
    cursor = buffer.data();
    r.write(&cursor, buffer.data() + r.size);
    EXPECT_EQ(cursor, buffer.data() + r.size);
  }
}

TEST(Serialize, SizesFollowTheForms) {
  // The 8-bit forms add 4 count bytes to the text, and locale and ASCII strings one more for the
  // terminator: 4+3+1, 4+1, and 4+3 for UTF-8.
  EXPECT_EQ(LocaleString("abc").GetSerializedSize(), 8u);
  EXPECT_EQ(AsciiString().GetSerializedSize(), 5u);
  EXPECT_EQ(Utf8String("abc").GetSerializedSize(), 7u);
  // One byte per value UTF-8 cannot carry, six for the largest it can.
  const wchar_t wide[] = {static_cast<wchar_t>(0x80000000u), 0x7FFFFFFF, 0x20AC, 0};
  EXPECT_EQ(WideString(wide).GetSerializedSize(), 4u + 1 + 6 + 3);
  Status s;
  // An empty status still has its code, a message length and a list count, 4 bytes each.
  EXPECT_EQ(s.GetSerializedSize(), 12u);
  AddEntry(s, 1, L"ab");
  // The added entry brings 4 bytes of code and 6 of message, a length and two letters. The list
  // count was already in the 12, so creating the list costs nothing by itself.
  EXPECT_EQ(s.GetSerializedSize(), 12u + 4 + 6);
}

}  // namespace
}  // namespace kel
}  // namespace halden

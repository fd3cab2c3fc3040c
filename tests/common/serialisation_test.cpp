#include "orvexa/common/serialisation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "orvexa/common/text.h"
#include "support/python.h"
#include "support/temporary_folder.h"

namespace orvexa::common {
namespace {

using test::TemporaryFolder;
using testing::HasSubstr;
using testing::StartsWith;

/// Equal in value and type: 1 is not 1.0, 0.0 is not -0.0, and a NaN equals a NaN.
bool is_identical(const Value& a, const Value& b) {
  if (a.is_number_float() && b.is_number_float()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    return std::isnan(x) ? std::isnan(y) : x == y && std::signbit(x) == std::signbit(y);
  }
  // As text: the JSON library's own comparison takes 2^64 - 1 for -1.
  if (a.is_number_integer() && b.is_number_integer()) return a.dump() == b.dump();
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (!a.is_structured()) return a == b;
  auto at = b.begin();
  for (auto it = a.begin(); it != a.end(); ++it, ++at) {
    if (a.is_object() && it.key() != at.key()) return false;
    if (!is_identical(*it, *at)) return false;
  }
  return true;
}

Value yaml(std::string_view text) {
  return parse_yaml(text, "f.yaml");
}

template <typename Action>
std::string sentence_of(const Action& action) {
  try {
    action();
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "nothing was thrown";
}

std::string yaml_sentence(std::string_view text, const DocumentLimits& limits = {}) {
  return sentence_of([&] { static_cast<void>(parse_yaml(text, "f.yaml", limits)); });
}

std::string json_sentence(std::string_view text, const DocumentLimits& limits = {}) {
  return sentence_of([&] { static_cast<void>(parse_json(text, "f.json", limits)); });
}

/// Texts that a careless writer would let come back as something else, or not at all.
const std::vector<std::string>& nasty_texts() {
  static const std::vector<std::string> texts = {"",
                                                 "yes",
                                                 "no",
                                                 "Yes",
                                                 "on",
                                                 "off",
                                                 "y",
                                                 "N",
                                                 "true",
                                                 "True",
                                                 "FALSE",
                                                 "null",
                                                 "Null",
                                                 "~",
                                                 "nan",
                                                 ".nan",
                                                 ".inf",
                                                 "-.inf",
                                                 "inf",
                                                 "0",
                                                 "12",
                                                 "-12",
                                                 "+12",
                                                 "0123",
                                                 "0x10",
                                                 "0o17",
                                                 "1_000",
                                                 "1e3",
                                                 "1.",
                                                 ".5",
                                                 "1.5",
                                                 "-1.5E+3",
                                                 "12:30:00",
                                                 "2024-01-02",
                                                 "2024-01-02 10:00:00",
                                                 "<<",
                                                 "=",
                                                 "-",
                                                 "--",
                                                 "---",
                                                 "...",
                                                 "- a",
                                                 "a: b",
                                                 "a:",
                                                 ": a",
                                                 ":a",
                                                 "? a",
                                                 "?",
                                                 "# x",
                                                 "a # x",
                                                 "a#x",
                                                 "!tag",
                                                 "!!str a",
                                                 "&anchor",
                                                 "*alias",
                                                 "%YAML",
                                                 "@a",
                                                 "`a`",
                                                 "|",
                                                 "> a",
                                                 "[a",
                                                 "[a]",
                                                 "{a}",
                                                 "{a: 1}",
                                                 "a, b",
                                                 ",",
                                                 "'",
                                                 "''",
                                                 "'a'",
                                                 "\"",
                                                 "\"a\"",
                                                 "it's",
                                                 "\\",
                                                 "\\n",
                                                 "a\\",
                                                 "C:\\x",
                                                 " ",
                                                 "  ",
                                                 " leading",
                                                 "trailing ",
                                                 "\t",
                                                 "tab\tinside",
                                                 "\ttab",
                                                 "tab\t",
                                                 "\n",
                                                 "line\nbreak",
                                                 "\nfirst",
                                                 "last\n",
                                                 "two\n\nempty",
                                                 "carriage\rreturn",
                                                 "\r\n",
                                                 "nul\0byte",
                                                 "bell\a",
                                                 "\x1B[31m",
                                                 "\x7F",
                                                 "\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80",
                                                 "\xC2\x85",
                                                 "next\xC2\x85line",
                                                 "\xC2\xA0",
                                                 "\xE2\x80\xA8",
                                                 "\xEF\xBB\xBF",
                                                 "\xEF\xBB\xBFtext",
                                                 "\xEF\xBF\xBE",
                                                 "\xEF\xBF\xBD",
                                                 "\xF4\x8F\xBF\xBF",
                                                 "(N - R) / (N + R)",
                                                 "/some/path.yaml",
                                                 "MSP.NIR",
                                                 "a b  c",
                                                 "http://example.org/?a=b#c",
                                                 "100%",
                                                 "%",
                                                 "a%",
                                                 "$HOME",
                                                 "x=1;y=2"};
  return texts;
}

class RandomValues {
 public:
  explicit RandomValues(unsigned seed) : _random(seed) {}

  Value value(int depth) {
    switch (_random() % (depth > 0 ? 9 : 7)) {
      case 0:
        return nullptr;
      case 1:
        return _random() % 2 == 0;
      case 2:
        return integer();
      case 3:
        return real();
      case 4:
      case 5:
        return text();
      case 6:
        return numbers();
      case 7: {
        Value list = Value::array();
        for (std::size_t n = _random() % 5; n > 0; --n) list.push_back(value(depth - 1));
        return list;
      }
      default: {
        Value map = Value::object();
        for (std::size_t n = _random() % 5; n > 0; --n) map[text()] = value(depth - 1);
        return map;
      }
    }
  }

  std::string text() {
    if (_random() % 2 == 0) return nasty_texts()[_random() % nasty_texts().size()];
    static const std::vector<std::string> pieces = {"a",
                                                    "Z",
                                                    "0",
                                                    " ",
                                                    "\n",
                                                    "\t",
                                                    ":",
                                                    "#",
                                                    "-",
                                                    "'",
                                                    "\"",
                                                    "\\",
                                                    "[",
                                                    "]",
                                                    "{",
                                                    "}",
                                                    ",",
                                                    "&",
                                                    "*",
                                                    "!",
                                                    "|",
                                                    ">",
                                                    "%",
                                                    "?",
                                                    "@",
                                                    "_",
                                                    "\xC3\xA9",
                                                    "\x01",
                                                    "\xF0\x9F\x98\x80"};
    std::string text;
    for (std::size_t n = _random() % 12; n > 0; --n) text += pieces[_random() % pieces.size()];
    return text;
  }

 private:
  Value integer() {
    switch (_random() % 5) {
      case 0:
        return std::numeric_limits<std::int64_t>::min();
      case 1:
        return std::numeric_limits<std::int64_t>::max();
      case 2:
        return std::numeric_limits<std::uint64_t>::max();
      default:
        return static_cast<int>(_random() % 2001) - 1000;
    }
  }

  double real() {
    static const std::vector<double> some = {0.0,
                                             -0.0,
                                             1.0,
                                             -1.0,
                                             0.1,
                                             1e-5,
                                             1e15,
                                             1e16,
                                             1e22,
                                             5e-324,
                                             1.7976931348623157e308,
                                             std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN()};
    if (_random() % 2 == 0) return some[_random() % some.size()];
    return std::ldexp(static_cast<double>(_random()) - 2e9, static_cast<int>(_random() % 80) - 40);
  }

  Value numbers() {
    Value list = Value::array();
    for (std::size_t n = _random() % 5; n > 0; --n) list.push_back(_random() % 2 == 0 ? integer() : Value(real()));
    return list;
  }

  std::mt19937 _random;
};

// Writing YAML and reading it back

TEST(Yaml, GivenARandomValue_WhenWrittenAndRead_ThenItIsTheSameWithTheSameTypes) {
  for (unsigned seed = 0; seed < 3000; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const Value value = RandomValues(seed).value(5);
    const std::string text = yaml_text(value);
    Value back;
    ASSERT_NO_THROW(back = yaml(text)) << text;
    ASSERT_TRUE(is_identical(back, value)) << text;
  }
}

TEST(Yaml, GivenANastyText_WhenItIsAValueOrAKeyOrInAList_ThenItComesBackAsTheText) {
  for (const std::string& text : nasty_texts()) {
    const Value value = {
        {text, text}, {"list", Value::array({text, text})}, {"nested", {{text, Value::array({text})}}}};
    EXPECT_TRUE(is_identical(yaml(yaml_text(value)), value)) << yaml_text(value);
    EXPECT_TRUE(is_identical(yaml(yaml_text(text)), text)) << yaml_text(text);
  }
}

TEST(Yaml, GivenALongKey_ThenItComesBack) {
  for (const std::size_t length : {100u, 167u, 168u, 169u, 170u, 1022u, 1023u, 1024u, 1025u, 5000u}) {
    for (const char* piece : {"k", "\x01", "\xC3\xA9", "\""}) {
      std::string key;
      while (key.size() < length) key += piece;
      const Value value = {{key, 1}, {"map", {{key, Value::array({"a"})}, {"b", Value::object()}}}, {"c", nullptr}};
      EXPECT_TRUE(is_identical(yaml(yaml_text(value)), value)) << length << " times " << piece;
    }
  }
}

TEST(Yaml, GivenALongText_ThenItComesBack) {
  std::string text;
  for (int i = 0; i < 20'000; ++i) text += "word: # \n";
  EXPECT_EQ(yaml(yaml_text({{"a", text}})).at("a"), text);
  const std::string plain(500'000, 'x');
  EXPECT_EQ(yaml(yaml_text({{"a", plain}})).at("a"), plain);
}

TEST(Yaml, KeepsTheOrderOfKeys) {
  const Value value = yaml("z: 1\na: 2\nm: 3\n");
  std::vector<std::string> keys;
  for (const auto& [key, unused] : value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(yaml_text(value), "z: 1\na: 2\nm: 3\n");
}

TEST(Yaml, IsWrittenInBlockStyleWithListsOfNumbersOnOneLine) {
  const Value value = Value::parse(R"({
    "format": 1, "title": "Leaf tray", "flag": true, "nothing": null,
    "steps": [{"op": "roi_rects", "params": {"rects": [[0.25, 0.5, 0.125, 1.0], [1, 2, 3, 4]], "names": ["a", "2"]}},
              {"op": "erode", "params": {}}],
    "empty": []})");
  EXPECT_EQ(yaml_text(value),
            "format: 1\n"
            "title: Leaf tray\n"
            "flag: true\n"
            "nothing: null\n"
            "steps:\n"
            "  - op: roi_rects\n"
            "    params:\n"
            "      rects:\n"
            "        - [0.25, 0.5, 0.125, 1.0]\n"
            "        - [1, 2, 3, 4]\n"
            "      names:\n"
            "        - a\n"
            "        - \"2\"\n"
            "  - op: erode\n"
            "    params: {}\n"
            "empty: []\n");
}

TEST(Yaml, GivenBytesThatAreNotUtf8_WhenWritten_ThenTheyAreReplaced) {
  EXPECT_EQ(yaml(yaml_text({{"caf\xE9", "\xFF"}})), (Value{{"caf\xEF\xBF\xBD", "\xEF\xBF\xBD"}}));
}

Value nested_lists(int depth) {
  Value value = Value::array();
  for (int i = 1; i < depth; ++i) {
    Value outer = Value::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(Yaml, GivenAsManyLevelsAsAreAllowed_ThenTheyAreWrittenAndRead) {
  const Value value = nested_lists(64);
  EXPECT_TRUE(is_identical(yaml(yaml_text(value)), value));
}

TEST(Yaml, GivenWhatCouldNotBeReadBack_ThenItIsNotWritten) {
  EXPECT_THROW(static_cast<void>(yaml_text(nested_lists(65))), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(yaml_text(nested_lists(30'000))), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(yaml_text(std::string(17u << 20, 'x'))), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(yaml_text(std::vector<int>(1'000'001, 1))), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(yaml_text(Value::binary({1, 2}))), std::invalid_argument);
}

TEST(Yaml, GivenAsManyEntriesAsAreAllowed_ThenTheyComeBack) {
  const Value value = std::vector<int>(999'999, 1);  // and the list itself
  EXPECT_TRUE(is_identical(yaml(yaml_text(value)), value));
}

// Reading YAML

struct ScalarCase {
  const char* text;
  Value value;
};

// YAML 1.2.2, section 10.3.2.
TEST(Yaml, GivenAPlainScalar_ThenTheCoreSchemaSaysWhatItIs) {
  const double infinity = std::numeric_limits<double>::infinity();
  const std::vector<ScalarCase> cases = {{"null", nullptr},
                                         {"Null", nullptr},
                                         {"NULL", nullptr},
                                         {"~", nullptr},
                                         {"", nullptr},
                                         {"nuLL", "nuLL"},
                                         {"true", true},
                                         {"True", true},
                                         {"TRUE", true},
                                         {"tRUE", "tRUE"},
                                         {"false", false},
                                         {"False", false},
                                         {"FALSE", false},
                                         {"yes", "yes"},
                                         {"no", "no"},
                                         {"on", "on"},
                                         {"off", "off"},
                                         {"0", 0},
                                         {"-0", 0},
                                         {"12", 12},
                                         {"+12", 12},
                                         {"-12", -12},
                                         {"0123", 123},
                                         {"0o17", 15},
                                         {"0o18", "0o18"},
                                         {"0x1F", 31},
                                         {"0xg", "0xg"},
                                         {"-0x1F", "-0x1F"},
                                         {"0b11", "0b11"},
                                         {"1_000", "1_000"},
                                         {"12:30", "12:30"},
                                         {"1.0", 1.0},
                                         {"1.", 1.0},
                                         {".5", 0.5},
                                         {"-.5", -0.5},
                                         {"+0.5", 0.5},
                                         {"1e3", 1000.0},
                                         {"1E+3", 1000.0},
                                         {"1.5e-3", 0.0015},
                                         {"-0.0", -0.0},
                                         {"5e-324", 5e-324},
                                         {".", "."},
                                         {"e3", "e3"},
                                         {"1e", "1e"},
                                         {"1e+", "1e+"},
                                         {"1.2.3", "1.2.3"},
                                         {"+", "+"},
                                         {".e3", ".e3"},
                                         {"1 2", "1 2"},
                                         {".inf", infinity},
                                         {".Inf", infinity},
                                         {"+.INF", infinity},
                                         {"-.inf", -infinity},
                                         {"inf", "inf"},
                                         {".nan", std::nan("")},
                                         {".NaN", std::nan("")},
                                         {"-.nan", "-.nan"},
                                         {"nan", "nan"},
                                         {"2024-01-02", "2024-01-02"},
                                         {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                                         {"9223372036854775808", std::uint64_t{1} << 63},
                                         {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
                                         {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()}};
  for (const auto& [text, value] : cases) {
    const Value read = yaml("a: " + std::string(text));
    EXPECT_TRUE(is_identical(read.at("a"), value)) << text << " is read as " << read;
  }
}

TEST(Yaml, GivenAQuotedScalar_ThenItIsAText) {
  for (const char* text : {"12", "true", "null", "~", "", "1.5", "0123", ".nan"}) {
    EXPECT_EQ(yaml(std::string("a: \"") + text + "\"").at("a"), text);
    EXPECT_EQ(yaml(std::string("a: '") + text + "'").at("a"), text);
  }
  EXPECT_EQ(yaml("a: |\n  12\n").at("a"), "12\n");
  EXPECT_EQ(yaml("a: >-\n  12\n").at("a"), "12");
}

TEST(Yaml, GivenAnEscape_ThenItIsThatCharacter) {
  EXPECT_EQ(yaml(R"(a: "\t\n\\\"\/\x41\u00e4\U0001F600\e\0")").at("a"),
            std::string("\t\n\\\"/A\xC3\xA4\xF0\x9F\x98\x80\x1B\0", 14));
  EXPECT_EQ(yaml(R"(a: "\N\_\L\P")").at("a"), "\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9");
}

TEST(Yaml, GivenATagOfTheCoreSchema_ThenItDecides) {
  EXPECT_TRUE(is_identical(yaml("[!!str 12, ! 12, !!float 12, !!int \"12\", !!null '', !!bool true]"),
                           Value::array({"12", "12", 12.0, 12, nullptr, true})));
  EXPECT_TRUE(is_identical(yaml("!!map {a: !!seq [1]}"), Value{{"a", Value::array({1})}}));
}

TEST(Yaml, GivenATagThatDoesNotFit_ThenItIsRefused) {
  EXPECT_EQ(yaml_sentence("a: 1\nb: !!int x"), "f.yaml, line 2: \"x\" is not what its tag !!int says.");
  EXPECT_EQ(yaml_sentence("a: !!int 1.5"), "f.yaml, line 1: \"1.5\" is not what its tag !!int says.");
  EXPECT_EQ(yaml_sentence("a: !!binary aGk="), "f.yaml, line 1: the tag \"tag:yaml.org,2002:binary\" is not known.");
  EXPECT_EQ(yaml_sentence("a: !color red"), "f.yaml, line 1: the tag \"!color\" is not known.");
  EXPECT_EQ(yaml_sentence("a: !!set {x}"), "f.yaml, line 1: the tag \"tag:yaml.org,2002:set\" is not known.");
  EXPECT_EQ(yaml_sentence("a: !!map [x]"), "f.yaml, line 1: the tag \"tag:yaml.org,2002:map\" is not known.");
}

TEST(Yaml, GivenAnEmptyDocument_ThenItIsNull) {
  for (const char* text : {"", "\n\n", "# nothing\n", "---\n", "--- ~\n", "---\n...\n", "\xEF\xBB\xBF"}) {
    EXPECT_TRUE(yaml(text).is_null()) << text;
  }
}

TEST(Yaml, GivenAByteOrderMarkOrWindowsLineEnds_ThenTheyDoNotMatter) {
  EXPECT_EQ(yaml("\xEF\xBB\xBF"
                 "a: 1\r\nb: [x,\r\n y]\r\n"),
            Value::parse(R"({"a": 1, "b": ["x", "y"]})"));
}

TEST(Yaml, GivenAnAlias_ThenItStandsForACopy) {
  EXPECT_EQ(
      yaml("base: &b {x: [1, 2]}\nagain: *b\nlist: [*b, &s text, *s]\n"),
      Value::parse(R"({"base": {"x": [1, 2]}, "again": {"x": [1, 2]}, "list": [{"x": [1, 2]}, "text", "text"]})"));
  EXPECT_EQ(yaml("- &a 1\n- &a 2\n- *a\n"), Value::parse("[1, 2, 2]")) << "the later anchor of a name counts";
  EXPECT_EQ(yaml("a: &k key\n*k : 1\n"), Value::parse(R"({"a": "key", "key": 1})"));
}

TEST(Yaml, GivenAnAliasInsideItsOwnAnchor_ThenItIsRefused) {
  EXPECT_EQ(yaml_sentence("a: 1\nb: &x\n  - *x\n"), "f.yaml, line 3: an alias stands inside the part that it repeats.");
  EXPECT_EQ(yaml_sentence("&x {a: {b: *x}}"), "f.yaml, line 1: an alias stands inside the part that it repeats.");
}

TEST(Yaml, GivenAnAliasWithoutAnchor_ThenItIsRefused) {
  EXPECT_THAT(yaml_sentence("a: *nothing"), StartsWith("f.yaml, line 1: this is not YAML: "));
}

TEST(Yaml, GivenABillionLaughs_ThenItIsRefusedAtTheLimitOfEntries) {
  std::string text = "a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int i = 1; i < 10; ++i) {
    const std::string before = "*a" + std::to_string(i - 1);
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) text += (k > 0 ? ", " : "") + before;
    text += "]\n";
  }
  EXPECT_EQ(yaml_sentence(text),
            "f.yaml, line 6: the document has more than 1,000,000 entries, the most that is read.");
}

TEST(Yaml, GivenAliasesOfALongText_ThenTheyAreRefusedAtTheLimitOfBytes) {
  std::string text = "a: &a " + std::string(1'000'000, 'x') + "\nb:\n";
  for (int i = 0; i < 20; ++i) text += "  - *a\n";
  // The text counts as itself and as what the anchor names, so the 15th alias is the one too many: 17,000,000 bytes are
  // more than 16 * 2^20 = 16,777,216. The first alias is on line 3.
  EXPECT_EQ(
      yaml_sentence(text),
      "f.yaml, line 17: the document's texts have more than 16,777,216 bytes once repeated parts are written out, the "
      "most that is read.");
}

TEST(Yaml, GivenAliasesThatNestDeeper_ThenTheirDepthCounts) {
  const std::string text = "- &a [[[1]]]\n- [[*a]]\n";
  EXPECT_EQ(yaml(text), Value::parse("[[[[1]]], [[[[[1]]]]]]"));
  EXPECT_NO_THROW(static_cast<void>(parse_yaml(text, "f.yaml", {.max_depth = 6})));
  EXPECT_THAT(yaml_sentence(text, {.max_depth = 5}),
              "f.yaml, line 2: lists and maps stand inside each other more than 5 levels deep, the most that is read.");
}

TEST(Yaml, GivenDeepNesting_ThenItIsRefusedAtTheLimitOfLevels) {
  std::string maps;
  std::string block;
  for (int i = 0; i < 100'000; ++i) {
    maps += "{a: ";
    block += "- ";
  }
  for (const std::string& text :
       {std::string(100'000, '['), maps, block, std::string(65, '[') + std::string(65, ']')}) {
    EXPECT_EQ(
        yaml_sentence(text),
        "f.yaml, line 1: lists and maps stand inside each other more than 64 levels deep, the most that is read.");
  }
  EXPECT_NO_THROW(static_cast<void>(yaml(std::string(64, '[') + std::string(64, ']'))));
}

TEST(Yaml, GivenARepeatedKey_ThenTheSentenceNamesKeyAndLine) {
  EXPECT_EQ(yaml_sentence("a: 1\nb: 2\na: 3\n"), "f.yaml, line 3: the key \"a\" stands twice in one map.");
  EXPECT_EQ(yaml_sentence("a: 1\n\"a\": 3\n"), "f.yaml, line 2: the key \"a\" stands twice in one map.");
  EXPECT_EQ(yaml_sentence("x:\n  - {a: 1, a: 1}\n"), "f.yaml, line 2: the key \"a\" stands twice in one map.");
  EXPECT_NO_THROW(static_cast<void>(yaml("a: {k: 1}\nb: {k: 1}\nk: 1\n")));
}

TEST(Yaml, GivenAKeyThatIsNoText_ThenTheSentenceSaysSo) {
  EXPECT_EQ(yaml_sentence("1: a"), "f.yaml, line 1: the key 1 must be a text: write it in quotes.");
  EXPECT_EQ(yaml_sentence("true: a"), "f.yaml, line 1: the key True must be a text: write it in quotes.");
  EXPECT_EQ(yaml_sentence("~: a"), "f.yaml, line 1: the key None must be a text: write it in quotes.");
  EXPECT_EQ(yaml_sentence("[a]: a"), "f.yaml, line 1: a list or map cannot be a key.");
  EXPECT_EQ(yaml("'1': a"), (Value{{"1", "a"}}));
}

TEST(Yaml, GivenAMergeKey_ThenItIsRefusedButNotItsQuotedForm) {
  EXPECT_EQ(
      yaml_sentence("a: &a {x: 1}\nb:\n  <<: *a\n"),
      "f.yaml, line 3: the merge key << is not supported; write the entries out, or \"<<\" for a key of that name.");
  EXPECT_EQ(yaml("\"<<\": 1\nb: <<"), Value::parse(R"({"<<": 1, "b": "<<"})"));
}

TEST(Yaml, GivenASecondDocument_ThenItIsRefused) {
  const std::string rest = "a second document begins here, or something that belongs to no entry.";
  EXPECT_EQ(yaml_sentence("a: 1\n---\nb: 2\n"), "f.yaml, line 2: " + rest);
  EXPECT_EQ(yaml_sentence("a: 1\n...\nb: 2\n"), "f.yaml, line 3: " + rest);
  EXPECT_EQ(yaml_sentence("[1, 2] x"), "f.yaml, line 1: " + rest);
  EXPECT_EQ(yaml("a: 1\n...\n# the end\n"), (Value{{"a", 1}}));
}

TEST(Yaml, GivenWhatIsNotYaml_ThenTheSentenceNamesTheLineAndWhatIsWrong) {
  const char* const no_entry =
      "this line is no entry of the map it stands in; a colon may be missing, or blanks before it.";
  const char* const colon =
      "a colon cannot stand here; a text with a colon needs quotes, and indentation needs blanks.";
  for (const auto& [text, line, what] : std::initializer_list<std::tuple<const char*, int, const char*>>{
           {"a: 1\nb: [1, 2\n", 2, "a [ is not closed."},
           {"a: {b: 1\n", 1, "a { is not closed."},
           {"a: ]", 1, "a ] or } closes nothing."},
           {"a: b: c", 1, colon},
           {"a: 1\n\tb: 2\n", 2, "a line is indented with a tab; YAML wants blanks."},
           {"a: 1\n b: 2\n", 2, colon},
           {"a: b\nc\nd: e\n", 3, colon},
           {"a: b\nc", 2, no_entry},
           {"a: b\nc\n", 2, no_entry},
           {"a: 1\n- b\n", 2, no_entry},
           {"a:\n  b: 1\n c: 2\n", 3, no_entry},
           {"a: \"x\" y\n", 1, no_entry},
           {"a: - b", 1, "a dash for an entry of a list cannot stand here."},
           {"a: @b", 1, "a text that begins with this character needs quotes."},
           {"a: *b", 1, "an alias (*name) has no anchor (&name) before it."},
           {"a: \"\\q\"", 1, "unknown escape character: q."}}) {
    EXPECT_EQ(yaml_sentence(text), "f.yaml, line " + std::to_string(line) + ": this is not YAML: " + what) << text;
  }
}

TEST(Yaml, GivenNothingBeforeAComma_ThenItIsRefused) {
  for (const char* text : {"[1,,2]", "[,1]", "a: [[], , 1]", "\xC3\xA4\xE4\xB8\xAD: [1,,2]"}) {
    EXPECT_EQ(yaml_sentence(text), "f.yaml, line 1: there is nothing before this comma.") << text;
  }
  EXPECT_EQ(yaml("[1, null, ~, ]"), Value::parse("[1, null, null]"));
  EXPECT_EQ(yaml("{a, b: , c: 1}"), Value::parse(R"({"a": null, "b": null, "c": 1})"));
}

TEST(Yaml, GivenAFileThatEndsInsideAQuotedText_ThenItIsRefused) {
  for (const char* text : {"a: \"cut", "a: 'cut", "a: \"cut\n", "a: 'cut\n", "a: \"cut\n  here\n\n", "[\"cut\n",
                           "\"cut\r\n", "? 'cut\n", "a: \"cut\\\"\n", "a: 'cut''\n"}) {
    EXPECT_THAT(yaml_sentence(text), StartsWith("f.yaml, line ")) << text;
  }
}

TEST(Yaml, GivenAFileThatEndsInAnUnusualWay_ThenItIsReadAllTheSame) {
  EXPECT_EQ(yaml("a: |+\n  x\n\n").at("a"), "x\n\n");
  EXPECT_EQ(yaml("a: |\n  x\n\n").at("a"), "x\n");
  EXPECT_EQ(yaml("a: |-\n  x").at("a"), "x");
  EXPECT_EQ(yaml("a: |\n  x").at("a"), "x\n") << "a last line without a line feed is a line all the same";
  EXPECT_EQ(yaml("a: b\n  c\n").at("a"), "b c");
  EXPECT_EQ(yaml("a: 'it''s'\n...\n...\n").at("a"), "it's");
  EXPECT_EQ(yaml("a: 1 # comment").at("a"), 1);
  EXPECT_EQ(yaml("a: 1\r\n\r\n").at("a"), 1);
  EXPECT_TRUE(yaml("a:\n").at("a").is_null());
  EXPECT_TRUE(yaml("-\n").at(0).is_null());
}

TEST(Yaml, GivenBytesThatAreNotUtf8_ThenTheSentenceNamesTheLine) {
  EXPECT_EQ(yaml_sentence("a: 1\nb: caf\xE9\n"), "f.yaml, line 2: the text is not UTF-8.");
  EXPECT_EQ(yaml_sentence("\xFF\xFE"
                          "a"),
            "f.yaml, line 1: the text is not UTF-8.");
}

TEST(Yaml, GivenAControlCharacter_ThenTheSentenceNamesIt) {
  EXPECT_EQ(yaml_sentence(std::string("a: 1\nb: \0", 9)),
            "f.yaml, line 2: the control character U+0000 cannot stand here.");
  EXPECT_EQ(yaml_sentence("a: \x04 b"), "f.yaml, line 1: the control character U+0004 cannot stand here.");
  // What UTF-16 would look like
  EXPECT_EQ(yaml_sentence(std::string("a\0:\0", 4)), "f.yaml, line 1: the control character U+0000 cannot stand here.");
}

TEST(Yaml, GivenANumberThatNoTypeHolds_ThenItIsRefusedRatherThanChanged) {
  for (const char* number : {"18446744073709551616", "-9223372036854775809", "0x10000000000000000"}) {
    EXPECT_EQ(yaml_sentence("a: " + std::string(number)),
              "f.yaml, line 1: the number \"" + std::string(number) +
                  "\" is outside the range of whole numbers, which is -2^63 "
                  "to 2^64 - 1.");
  }
  EXPECT_THAT(yaml_sentence("a: -1e400"), HasSubstr("the number \"-1e400\" is outside the range of real numbers"));
}

TEST(Yaml, GivenTooManyBytes_ThenTheSentenceNamesTheLimit) {
  EXPECT_EQ(yaml_sentence("a: 1234567", {.max_bytes = 9}),
            "f.yaml: the document has more than 9 bytes, the most that is read.");
  EXPECT_NO_THROW(static_cast<void>(parse_yaml("a: 1234567", "f.yaml", {.max_bytes = 10})));
}

TEST(Yaml, GivenAMapOfTwentyThousandKeys_ThenItIsReadAndWrittenWithoutDelay) {
  std::string text;
  for (int i = 0; i < 20'000; ++i) text += "key_" + std::to_string(i) + ": value " + std::to_string(i) + "\n";
  const Value value = yaml(text);
  EXPECT_EQ(value.size(), 20'000u);
  EXPECT_EQ(yaml_text(value), text);
}

TEST(Yaml, GivenARandomlyDamagedDocument_ThenItIsReadOrRefusedWithASentence) {
  const std::string good =
      "format: 1\ntitle: \"Leaf \\u00e4\"\nsteps: &s\n  - op: roi_rect\n    params: {rect: [0.5, 0.5, 1, 1]}\n"
      "  - op: 'erode'\n    params:\n      ? radius\n      : 3\n    note: |\n      two\n      lines\n"
      "again: *s\ntagged: !!str 12\n# comment\nlast: >-\n  folded\n  text\n";
  ASSERT_NO_THROW(static_cast<void>(yaml(good)));
  std::mt19937 random(3);
  constexpr std::string_view bytes = "\n\n  :-?[]{},&*!|>'\"%@`#~\\ab019.\t\xC3\xA4";
  int read = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text = good;
    for (std::size_t n = 1 + random() % 4; n > 0; --n) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = bytes[random() % bytes.size()];
          break;
        case 1:
          text.erase(at, 1 + random() % 20);
          break;
        default:
          text.insert(at, 1, bytes[random() % bytes.size()]);
      }
      if (text.empty()) text = " ";
    }
    try {
      const Value value = yaml(text);
      ++read;
      EXPECT_TRUE(is_identical(yaml(yaml_text(value)), value)) << text;
    } catch (const std::runtime_error& failure) {
      EXPECT_THAT(failure.what(), StartsWith("f.yaml"));
      EXPECT_EQ(std::string_view(failure.what()).back(), '.');
    }
  }
  EXPECT_GT(read, 400);
  EXPECT_LT(read, 3600);
}

// Files

TEST(YamlFile, ComesBack) {
  const TemporaryFolder folder;
  const Path file = folder / "W\xC3\xBC rk.yaml";
  const Value value = {{"title", "no"}, {"n", 1}, {"x", 1.0}};
  save_yaml(file, value);
  EXPECT_TRUE(is_identical(load_yaml(file), value));
  EXPECT_EQ(test::read_all(file), "title: \"no\"\n\"n\": 1\nx: 1.0\n");
}

TEST(YamlFile, GivenAFileThatCannotBeRead_ThenTheSentenceNamesIt) {
  const TemporaryFolder folder;
  EXPECT_EQ(sentence_of([&] { static_cast<void>(load_yaml(folder / "missing.yaml")); }),
            (folder / "missing.yaml").string() + ": there is no such file.");
  EXPECT_EQ(sentence_of([&] { static_cast<void>(load_yaml(folder.path())); }),
            folder.path().string() + ": this is a folder, not a file.");
  const Path broken = folder.write("broken.yaml", "a: 1\na: 2\n");
  EXPECT_EQ(sentence_of([&] { static_cast<void>(load_yaml(broken)); }),
            broken.string() + ", line 2: the key \"a\" stands twice in one map.");
  const Path large = folder.write("large.yaml", "a: " + std::string(100, 'x'));
  EXPECT_EQ(sentence_of([&] { static_cast<void>(load_yaml(large, {.max_bytes = 50})); }),
            large.string() + ": the file is larger than 50 bytes, the most that is read of it.");
}

TEST(YamlFile, GivenAValueThatCannotBeWritten_ThenTheOldFileIsUntouched) {
  const TemporaryFolder folder;
  const Path file = folder.write("a.yaml", "old: 1\n");
  EXPECT_THROW(save_yaml(file, nested_lists(65)), std::invalid_argument);
  EXPECT_EQ(test::read_all(file), "old: 1\n");
}

// JSON

TEST(Json, IsWrittenWithTwoBlanksAndListsOfNumbersOnOneLine) {
  const Value value = Value::parse(R"({"a": {"b": [1, 2.0, -3], "c": ["x", null]}, "d": {}, "e": [], "f": 1e15})");
  EXPECT_EQ(json_text(value),
            "{\n"
            "  \"a\": {\n"
            "    \"b\": [1, 2.0, -3],\n"
            "    \"c\": [\n"
            "      \"x\",\n"
            "      null\n"
            "    ]\n"
            "  },\n"
            "  \"d\": {},\n"
            "  \"e\": [],\n"
            "  \"f\": 1000000000000000.0\n"
            "}\n");
  EXPECT_EQ(json_line(value),
            R"({"a": {"b": [1, 2.0, -3], "c": ["x", null]}, "d": {}, "e": [], "f": 1000000000000000.0})");
}

TEST(Json, EscapesWhatJsonAsksFor) {
  EXPECT_EQ(json_line("\"\\\n\r\t\b\x1F/\xC3\xA4\xE2\x80\xA8"), "\"\\\"\\\\\\n\\r\\t\\u0008\\u001f/\xC3\xA4\\u2028\"");
  EXPECT_EQ(json_line("caf\xE9"), "\"caf\xEF\xBF\xBD\"");
}

TEST(Json, GivenWhatJsonHasNoWordFor_ThenItIsRefused) {
  for (const double number : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(static_cast<void>(json_text({{"a", number}})), std::invalid_argument);
  }
  EXPECT_THROW(static_cast<void>(json_text(Value::binary({1}))), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(json_text(nested_lists(65))), std::invalid_argument);
  EXPECT_THROW(static_cast<void>(json_text(nested_lists(30'000))), std::invalid_argument);
  EXPECT_NO_THROW(static_cast<void>(json_text(nested_lists(64))));
}

/// A random value without what JSON cannot hold.
Value finite_value(unsigned seed) {
  Value value = RandomValues(seed).value(4);
  const auto clean = [](const auto& self, Value& part) -> void {
    if (part.is_number_float() && !std::isfinite(part.get<double>())) part = 0.5;
    if (part.is_structured()) {
      for (Value& item : part) self(self, item);
    }
  };
  clean(clean, value);
  return value;
}

TEST(Json, GivenARandomValue_WhenWrittenAndRead_ThenItIsTheSameWithTheSameTypes) {
  for (unsigned seed = 0; seed < 2000; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const Value value = finite_value(seed);
    EXPECT_TRUE(is_identical(parse_json(json_text(value), "f.json"), value)) << json_text(value);
    EXPECT_TRUE(is_identical(parse_json(json_line(value), "f.json"), value)) << json_line(value);
    EXPECT_EQ(json_line(value).find('\n'), std::string::npos);
  }
}

TEST(Json, GivenARandomValue_ThenPythonReadsTheSame) {
  std::string lines;
  std::vector<Value> values;
  for (unsigned seed = 0; seed < 1000; ++seed) {
    values.push_back(finite_value(seed));
    lines += json_line(values.back()) + "\n";
  }
  const auto theirs = test::python_lines(
      "import json, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'): print(json.dumps(json.loads(line)))",
      lines);
  ASSERT_EQ(theirs.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_TRUE(is_identical(parse_json(theirs[i], "python"), values[i])) << theirs[i];
  }
}

TEST(Json, GivenWhatIsNotJson_ThenTheSentenceNamesTheLine) {
  EXPECT_EQ(json_sentence(""), "f.json, line 1: this is not JSON: the text ends too early.");
  EXPECT_EQ(json_sentence("{\n\"a\": [1,\n"), "f.json, line 2: this is not JSON: the text ends too early.");
  EXPECT_EQ(json_sentence("[1,\n2,\n}"), "f.json, line 3: this is not JSON, near \"}\".");
  EXPECT_EQ(json_sentence("[1] x"), "f.json, line 1: this is not JSON, near \"[1] x\".");
  EXPECT_EQ(json_sentence("{\"a\": NaN}"), "f.json, line 1: this is not JSON, near \"{\\\"a\\\": N\".");
  EXPECT_THAT(json_sentence("'a'"), StartsWith("f.json, line 1: this is not JSON"));
  EXPECT_THAT(json_sentence(R"("\ud800")"), StartsWith("f.json, line 1: this is not JSON"));
  EXPECT_EQ(json_sentence("\n\xFF"), "f.json, line 2: the text is not UTF-8.");
  EXPECT_EQ(json_sentence(std::string("1\0", 2)), "f.json, line 1: the control character U+0000 cannot stand here.");
}

TEST(Json, GivenARepeatedKey_ThenTheSentenceNamesKeyAndLine) {
  EXPECT_EQ(json_sentence("{\"a\": 1,\n\"b\": {\"a\": 1},\n\"a\": 2}"),
            "f.json, line 3: the key \"a\" stands twice in one map.");
}

TEST(Json, GivenANumberThatNoTypeHolds_ThenItIsRefusedRatherThanChanged) {
  EXPECT_EQ(
      json_sentence("[1,\n18446744073709551616\n]"),
      "f.json, line 2: the number \"18446744073709551616\" is outside the range of whole numbers, which is -2^63 to "
      "2^64 - 1.");
  EXPECT_THAT(json_sentence("[-1e400]"), HasSubstr("the number \"-1e400\" is outside the range of real numbers"));
  EXPECT_TRUE(is_identical(parse_json("18446744073709551615", "f"), std::numeric_limits<std::uint64_t>::max()));
  EXPECT_TRUE(is_identical(parse_json("1e22", "f"), 1e22));
}

TEST(Json, GivenDeepNesting_ThenItIsRefusedAtTheLimitOfLevels) {
  std::string maps;
  for (int i = 0; i < 100'000; ++i) maps += "{\"a\": ";
  for (const std::string& text : {std::string(100'000, '['), maps}) {
    EXPECT_EQ(
        json_sentence(text),
        "f.json, line 1: lists and maps stand inside each other more than 64 levels deep, the most that is read.");
  }
  EXPECT_NO_THROW(static_cast<void>(parse_json(std::string(64, '[') + std::string(64, ']'), "f")));
}

TEST(Json, GivenTooManyEntriesOrBytes_ThenTheSentenceNamesTheLimit) {
  EXPECT_EQ(json_sentence("[1, 2,\n3]", {.max_nodes = 3}),
            "f.json, line 2: the document has more than 3 entries, the most that is read.");
  EXPECT_NO_THROW(static_cast<void>(parse_json("[1, 2,\n3]", "f", {.max_nodes = 4})));
  EXPECT_EQ(json_sentence("[1, 2]", {.max_bytes = 5}),
            "f.json: the document has more than 5 bytes, the most that is read.");
}

TEST(Json, GivenAMapOfTwentyThousandKeys_ThenItIsReadWithoutDelay) {
  std::string text = "{";
  for (int i = 0; i < 20'000; ++i) text += (i > 0 ? ",\n" : "") + ("\"key_" + std::to_string(i) + "\": 1");
  EXPECT_EQ(parse_json(text + "}", "f").size(), 20'000u);
}

}  // namespace
}  // namespace orvexa::common

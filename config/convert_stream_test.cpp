// Numbers and words convert without a stream; these tests hold them to what boost::lexical_cast through
// stream extraction gives for the same texts: the same value, or the same refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "config/config_words.h"
#include "config/convert.h"

namespace {

// 20,000 texts of 1 to `longest` characters of `alphabet`, the same for the same seed.
std::vector<std::string> RandomTexts(unsigned seed, const std::string& alphabet, int longest)
{
    std::mt19937 random(seed);
    std::vector<std::string> texts(20000);
    for (std::string& text : texts)
        for (int n = 1 + static_cast<int>(random() % longest); n > 0; --n) text += alphabet[random() % alphabet.size()];
    return texts;
}

// What a conversion gives as text, or "refused" when it throws as lexical_cast throws.
template <typename Convert>
std::string OrRefused(Convert convert)
{
    try {
        return convert();
    } catch (const boost::bad_lexical_cast&) {
        return "refused";
    }
}

std::string Bits(double n)
{
    char out[64];
    std::snprintf(out, sizeof out, "%a", n);
    return out;
}

// The stream's answer for a number: the value's bits as hexadecimal, or "refused".
std::string StreamNumber(const std::string& text)
{
    return OrRefused([&] {
        const double n = boost::lexical_cast<double>(XML::TrimConversionSpace(text));
        return std::isfinite(n) ? Bits(n) : std::string("refused");  // the engine refuses what is not finite
    });
}

std::string Number(const std::string& text)
{
    return OrRefused([&] { return Bits(XML::LexicalCast<double>(text)); });
}

// The same through the conversion of a value in place; it must agree with Number for every text.
std::string NumberInPlace(const std::string& text)
{
    return OrRefused([&] { return Bits(XML::DecimalCast(text)); });
}

TEST(ConvertWithoutStream, NumbersAsStreamExtractionReadsThem)
{
    const char* texts[] = {"1",     "-1",    "+1",    "1.5",   " 2.25 ", ".5",     "5.",    "-.5",   "+.5",
                           ".",     "-",     "+",     "1e5",   "1E+5",   "1e-5",   "1e",    "1e+",   "1E-",
                           "e5",    "1.2.3", "0x10",  "inf",   "-nan",   "1e400",  "-1e400", "1e-400", "4.9e-324",
                           "00012", "1,5",   "1 5",   "--1",   "+-1",    "1.e5",   ".e5",   "1d",    "\t7\n",
                           "",      "   ",   "0.1",   "123456789012345678901234567890", "2.2250738585072011e-308"};
    for (const char* text : texts) {
        EXPECT_EQ(StreamNumber(text), Number(text)) << "[" << text << "]";
        EXPECT_EQ(StreamNumber(text), NumberInPlace(text)) << "[" << text << "]";
    }

    // Texts made of number characters at random, and printed doubles of every magnitude.
    for (const std::string& text : RandomTexts(7, "0123456789.eE+- ", 8)) {
        ASSERT_EQ(StreamNumber(text), Number(text)) << "[" << text << "]";
        ASSERT_EQ(StreamNumber(text), NumberInPlace(text)) << "[" << text << "]";
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> exponent(-320, 308);
    for (int i = 0; i < 20000; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, i % 2 ? "%.17g" : "%.6g", std::pow(10.0, exponent(random)) * (i % 3 ? 1 : -1));
        ASSERT_EQ(StreamNumber(text), Number(text)) << "[" << text << "]";
        ASSERT_EQ(StreamNumber(text), NumberInPlace(text)) << "[" << text << "]";
    }
}

// Unsigned numbers (settle times, allowed failures, bits) in place, against the stream.
std::string StreamUnsigned(const std::string& text)
{
    return OrRefused([&] { return std::to_string(boost::lexical_cast<unsigned int>(XML::TrimConversionSpace(text))); });
}

std::string UnsignedInPlace(const std::string& text)
{
    return OrRefused([&] { return std::to_string(XML::UnsignedCast(text)); });
}

TEST(ConvertWithoutStream, UnsignedNumbersAsStreamExtractionReadsThem)
{
    const char* texts[] = {"0",          "7",          " 12 ",        "\t3\n",  "007",  "+7",  "-1",  "-0", "1 2",
                           "",           "  ",         "4294967295",  "4294967296", "99999999999", "1.0", "1e3", "0x1f",
                           "00000000000000000000000042", "12a", "a12"};
    for (const char* text : texts) EXPECT_EQ(StreamUnsigned(text), UnsignedInPlace(text)) << "[" << text << "]";
    for (const std::string& text : RandomTexts(11, "0123456789+- \t", 12))
        ASSERT_EQ(StreamUnsigned(text), UnsignedInPlace(text)) << "[" << text << "]";
}

template <class E>
std::string StreamWord(const std::string& text)
{
    try {
        const VTL::ConfigWord<E> w = boost::lexical_cast<VTL::ConfigWord<E>>(XML::TrimConversionSpace(text));
        return std::to_string(w.value) + (w.known ? " known" : " fallback");
    } catch (const boost::bad_lexical_cast& e) {
        return std::string("refused: ") + e.what();
    }
}

template <class E>
std::string Word(const std::string& text)
{
    try {
        const VTL::ConfigWord<E> w = XML::LexicalCast<VTL::ConfigWord<E>>(text);
        return std::to_string(w.value) + (w.known ? " known" : " fallback");
    } catch (const boost::bad_lexical_cast& e) {
        return std::string("refused: ") + e.what();
    }
}

TEST(ConvertWithoutStream, WordsAsStreamExtractionReadsThem)
{
    std::vector<std::string> texts = {"le",     " ge ",   "\trange\n", "l e",    "",         "  ",       "LE",
                                      "le\f",   "eq eq",  "numeric",   "bit\v",  "WARN",     " BLOCK\t", "ES_MODE",
                                      "DUAL_APPI", "x",   std::string("le\0x", 4)};
    for (int c = 1; c < 256; ++c) {
        texts.push_back(std::string(1, static_cast<char>(c)));
        texts.push_back("le" + std::string(1, static_cast<char>(c)) + "x");
    }
    for (const std::string& t : texts) {
        EXPECT_EQ(StreamWord<VTL::TestLogic>(t), Word<VTL::TestLogic>(t)) << "[" << t << "]";
        EXPECT_EQ(StreamWord<VTL::TestType>(t), Word<VTL::TestType>(t)) << "[" << t << "]";
        EXPECT_EQ(StreamWord<VTL::SampleListErrorActions>(t), Word<VTL::SampleListErrorActions>(t)) << "[" << t << "]";
        EXPECT_EQ(StreamWord<VTL::InstrumentIonMode>(t), Word<VTL::InstrumentIonMode>(t)) << "[" << t << "]";
        EXPECT_EQ(StreamWord<VTL::MultipleIonMode>(t), Word<VTL::MultipleIonMode>(t)) << "[" << t << "]";
    }
}

}  // namespace

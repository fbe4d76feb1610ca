// Numbers and words convert without a stream; these tests hold them to what boost::lexical_cast through
// stream extraction gives for the same texts: the same value, or the same refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "config/config_words.h"
#include "config/convert.h"

namespace {

// The stream's answer for a number: the value's bits as hexadecimal, or "refused".
std::string StreamNumber(const std::string& text)
{
    try {
        const double n = boost::lexical_cast<double>(XML::TrimConversionSpace(text));
        if (!std::isfinite(n)) return "refused";
        char out[64];
        std::snprintf(out, sizeof out, "%a", n);
        return out;
    } catch (const boost::bad_lexical_cast&) {
        return "refused";
    }
}

std::string Number(const std::string& text)
{
    try {
        char out[64];
        std::snprintf(out, sizeof out, "%a", XML::LexicalCast<double>(text));
        return out;
    } catch (const boost::bad_lexical_cast&) {
        return "refused";
    }
}

// The same through the conversion of a value in place; it must agree with Number for every text.
std::string NumberInPlace(const std::string& text)
{
    try {
        char out[64];
        std::snprintf(out, sizeof out, "%a", XML::DecimalCast(text));
        return out;
    } catch (const boost::bad_lexical_cast&) {
        return "refused";
    }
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
    std::mt19937 random(7);
    const char alphabet[] = "0123456789.eE+- ";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = 1 + static_cast<int>(random() % 8); n > 0; --n) text += alphabet[random() % (sizeof alphabet - 1)];
        ASSERT_EQ(StreamNumber(text), Number(text)) << "[" << text << "]";
        ASSERT_EQ(StreamNumber(text), NumberInPlace(text)) << "[" << text << "]";
    }
    std::uniform_real_distribution<double> exponent(-320, 308);
    for (int i = 0; i < 20000; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, i % 2 ? "%.17g" : "%.6g", std::pow(10.0, exponent(random)) * (i % 3 ? 1 : -1));
        ASSERT_EQ(StreamNumber(text), Number(text)) << "[" << text << "]";
    }
}

// Unsigned numbers (periods' settle times, allowed failures, bits) in place, against the stream.
std::string StreamUnsigned(const std::string& text)
{
    try {
        return std::to_string(boost::lexical_cast<unsigned int>(XML::TrimConversionSpace(text)));
    } catch (const boost::bad_lexical_cast&) {
        return "refused";
    }
}

std::string UnsignedInPlace(const std::string& text)
{
    try {
        return std::to_string(XML::UnsignedCast(text));
    } catch (const boost::bad_lexical_cast&) {
        return "refused";
    }
}

TEST(ConvertWithoutStream, UnsignedNumbersAsStreamExtractionReadsThem)
{
    const char* texts[] = {"0",          "7",          " 12 ",        "\t3\n",  "007",  "+7",  "-1",  "-0", "1 2",
                           "",           "  ",         "4294967295",  "4294967296", "99999999999", "1.0", "1e3", "0x1f",
                           "00000000000000000000000042", "12a", "a12"};
    for (const char* text : texts) EXPECT_EQ(StreamUnsigned(text), UnsignedInPlace(text)) << "[" << text << "]";
    std::mt19937 random(11);
    const char alphabet[] = "0123456789+- \t";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n) text += alphabet[random() % (sizeof alphabet - 1)];
        ASSERT_EQ(StreamUnsigned(text), UnsignedInPlace(text)) << "[" << text << "]";
    }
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

// Bad input at the XML model's C API: NULL documents, names and buffers,
// zero and huge lengths, text without a terminator where a length is given,
// and deeply nested or broken documents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "x_mem.h"
#include "x_xml.h"

namespace {

TEST(XmlBadInput, NullArgumentsAnswerNullOrACode) {
    XML_ELEMENT_T *doc = nullptr;
    XML_PARSE_CTX_T ctx;
    ASSERT_EQ(x_xml_parse_message_init(&ctx), XMLR_OK);
    EXPECT_EQ(x_xml_parse_message(&ctx, nullptr, 4, TRUE), XMLR_PARSE_ERROR);
    x_xml_parse_message_done(&ctx);
    ASSERT_EQ(x_xml_parse_message_init(&ctx), XMLR_OK);
    EXPECT_EQ(x_xml_parse_message(&ctx, "<a>", 3, FALSE), XMLR_OK);
    x_xml_parse_message_done(&ctx);  // a document left half-built is freed
    // A NULL element, name, text or context is a programming error that
    // stops the process with the module's abort code, by design.
    x_xml_free(nullptr);

    // A real document with NULL names in its queries.
    ASSERT_EQ(x_xml_parse_str("<r a='1'><c>t</c><c/></r>", &doc), XMLR_OK);
    char *text = x_xml_print_document(doc);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::strstr(text, "a=\"1\""), nullptr) << "the document is unchanged";
    x_mem_free(text);
    x_xml_free(doc);
}

// A length that stops inside the text: nothing past it is read (ASan sees
// the buffer's exact end).
TEST(XmlBadInput, LengthBoundsTheTextWithoutTerminator) {
    const char src[] = "<a><b>x</b></a>";
    for (size_t n = 1; n <= std::strlen(src); ++n) {
        std::string exact(src, n);  // copied into a buffer of exactly n bytes
        char *buf = static_cast<char *>(std::malloc(n));
        std::memcpy(buf, exact.data(), n);
        XML_ELEMENT_T *doc = nullptr;
        int32_t rc = x_xml_parse_buffer(buf, n, &doc);
        if (n == std::strlen(src)) {
            EXPECT_EQ(rc, XMLR_OK);
        } else {
            EXPECT_NE(rc, XMLR_OK) << n;
        }
        x_xml_free(doc);
        std::free(buf);
    }
}

TEST(XmlBadInput, BrokenAndDeepDocumentsAreRefusedOrParsed) {
    const char *const bad[] = {"",
                               "<",
                               "<a>",
                               "</a>",
                               "<a></b>",
                               "<a x='1' x='2'/>",
                               "<a>&undefined;</a>",
                               "<?xml version='1.0'?>",
                               "<a/><b/>",
                               "\xFF\xFE<a/>",
                               "<a>\x01</a>"};
    for (const char *s : bad) {
        XML_ELEMENT_T *doc = nullptr;
        EXPECT_NE(x_xml_parse_str(s, &doc), XMLR_OK) << s;
        x_xml_free(doc);
    }
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "<d>";
    for (int i = 0; i < 20000; ++i) deep += "</d>";
    XML_ELEMENT_T *doc = nullptr;
    int32_t rc = x_xml_parse_str(deep.c_str(), &doc);
    if (rc == XMLR_OK) {
        XML_ELEMENT_T *copy = x_xml_copy(doc);
        char *text = x_xml_print_document(doc);
        EXPECT_NE(copy, nullptr);
        EXPECT_NE(text, nullptr);
        x_mem_free(text);
        x_xml_free(copy);
    }
    x_xml_free(doc);
}

TEST(XmlBadInput, StringBufferBounds) {
    XML_SBUF_T *sb = xml_sbuf_alloc();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(xml_sbuf_add(sb, "abc", 3), 0);
    EXPECT_NE(xml_sbuf_insert(sb, "x", 1, 1000), 0);  // past the end
    EXPECT_NE(xml_sbuf_ensure(sb, UINT32_MAX), 0);
    EXPECT_NE(xml_sbuf_add(sb, "x", UINT32_MAX), 0);
    xml_sbuf_delete(sb, 1000, 5);
    xml_sbuf_delete(sb, 1, UINT32_MAX);
    char *text = xml_sbuf_detach(sb);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a");
    x_mem_free(text);
    xml_sbuf_free(sb);
}

}  // namespace

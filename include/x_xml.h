/* XML document model over expat: parse text into a tree of elements with
 * attributes and text, query it by names, build and edit trees, print them
 * back as well-formed XML, and the growable text buffer the printer uses. */
#ifndef X_XML_H
#define X_XML_H

#include "u_common.h"

TVMW_EXTERN_C_BEGIN

#define XMLR_OK          ((int32_t)0)
#define XMLR_NO_ROOT     ((int32_t)-1)
#define XMLR_NO_MEMORY   ((int32_t)-2)
#define XMLR_PARSE_ERROR ((int32_t)-3)

typedef struct _XML_ATTRIBUTE_T {
    struct _XML_ATTRIBUTE_T *pt_next;
    struct _XML_ATTRIBUTE_T *pt_prev;
    char *ps_name;
    char *ps_value;
} XML_ATTRIBUTE_T;

typedef struct _XML_ELEMENT_T {
    struct _XML_ELEMENT_T *pt_next;
    struct _XML_ELEMENT_T *pt_prev;
    int32_t i4_ref_count;
    struct _XML_ELEMENT_T *pt_parent;
    char *ps_name;
    char *ps_value;
    uint32_t ui4_reserved;
    struct _XML_ELEMENT_T *pt_first_child;
    struct _XML_ELEMENT_T *pt_last_child;
    uint32_t ui4_child_count;
    XML_ATTRIBUTE_T *pt_first_attr;
    XML_ATTRIBUTE_T *pt_last_attr;
    uint32_t ui4_attr_count;
} XML_ELEMENT_T;

/* Result of x_xml_get_elements_by_tag_name; freed with x_xml_free_node. */
typedef struct _XML_NODE_SET_T {
    uint32_t ui4_count;
    uint32_t ui4_capacity;
    XML_ELEMENT_T **ppt_elements;
} XML_NODE_SET_T;

typedef struct _XML_STACK_ENTRY_T {
    struct _XML_STACK_ENTRY_T *pt_next;
    XML_ELEMENT_T *pt_element;
} XML_STACK_ENTRY_T;

#define XML_CTX_FLAG_CDATA ((uint32_t)0x1)

/* Parse context, owned by the caller. */
typedef struct _XML_PARSE_CTX_T {
    XML_ELEMENT_T *pt_root;
    XML_ELEMENT_T *pt_current;
    XML_STACK_ENTRY_T *pt_stack;
    int32_t i4_result;
    uint32_t ui4_flags;
    void *pv_parser;
} XML_PARSE_CTX_T;

/* Parsing. */
TVMW_API int32_t x_xml_parse_message_init(XML_PARSE_CTX_T *pt_ctx);
TVMW_API int32_t x_xml_parse_message(XML_PARSE_CTX_T *pt_ctx, const char *ps_data, size_t z_len, BOOL_T b_final);
/* Frees the parser and the document still in pt_root. */
TVMW_API void x_xml_parse_message_done(XML_PARSE_CTX_T *pt_ctx);
TVMW_API int32_t x_xml_parse_buffer(const char *ps_text, size_t z_len, XML_ELEMENT_T **ppt_doc);
TVMW_API int32_t x_xml_parse_str(const char *ps_text, XML_ELEMENT_T **ppt_doc);

/* Building and editing. */
TVMW_API XML_ELEMENT_T *x_xml_new_element(const char *ps_name, const char *ps_value);
TVMW_API XML_ELEMENT_T *x_xml_add_element(XML_ELEMENT_T *pt_parent, const char *ps_name, const char *ps_value);
TVMW_API XML_ATTRIBUTE_T *x_xml_new_attribute(const char *ps_name, const char *ps_value);
TVMW_API XML_ATTRIBUTE_T *x_xml_add_attribute(XML_ELEMENT_T *pt_ele, const char *ps_name, const char *ps_value);
TVMW_API XML_ELEMENT_T *x_xml_delete_element(XML_ELEMENT_T *pt_ele);
TVMW_API void x_xml_delete_attribute(XML_ELEMENT_T *pt_ele, XML_ATTRIBUTE_T *pt_attr);
TVMW_API void x_xml_free_attribute(XML_ATTRIBUTE_T *pt_attr);
TVMW_API void x_xml_free_node(XML_NODE_SET_T *pt_set);
TVMW_API void x_xml_free(XML_ELEMENT_T *pt_ele);

/* Queries. */
TVMW_API XML_ELEMENT_T *x_xml_get_first_element(XML_ELEMENT_T *pt_ele);
TVMW_API XML_ELEMENT_T *x_xml_get_element(XML_ELEMENT_T *pt_ele, const char *ps_name);
TVMW_API XML_ATTRIBUTE_T *x_xml_get_attribute(XML_ELEMENT_T *pt_ele, const char *ps_name);
TVMW_API XML_ELEMENT_T *x_xml_get_first_element_by_tag_name(XML_ELEMENT_T *pt_ele, const char *ps_name);
TVMW_API XML_ELEMENT_T *x_xml_get_first_element_by_tag_name_ns(XML_ELEMENT_T *pt_ele, const char *ps_ns,
                                                               const char *ps_name);
TVMW_API const char *x_xml_get_first_element_value(XML_ELEMENT_T *pt_ele, const char *ps_name);
TVMW_API XML_NODE_SET_T *x_xml_get_elements_by_tag_name(XML_ELEMENT_T *pt_ele, const char *ps_name);
TVMW_API const char *x_xml_get_namespace_uri(XML_ELEMENT_T *pt_ele);
TVMW_API const char *x_xml_get_local_name(XML_ELEMENT_T *pt_ele);

/* Printing and copying: null when the tree has no well-formed text form
 * (bad names, control characters, invalid UTF-8) or memory is short. */
TVMW_API char *x_xml_print_document(XML_ELEMENT_T *pt_ele);
TVMW_API XML_ELEMENT_T *x_xml_copy(XML_ELEMENT_T *pt_ele);

/* Growable text buffer. */
typedef struct _XML_SBUF_T {
    char *ps_buf;
    uint32_t ui4_len;
    uint32_t ui4_capacity;
} XML_SBUF_T;

TVMW_API XML_SBUF_T *xml_sbuf_alloc(void);
TVMW_API void xml_sbuf_free(XML_SBUF_T *pt_buf);
TVMW_API void xml_sbuf_init(XML_SBUF_T *pt_buf);
TVMW_API void xml_sbuf_reset(XML_SBUF_T *pt_buf);
TVMW_API void xml_sbuf_free_buffer(XML_SBUF_T *pt_buf);
TVMW_API char *xml_sbuf_detach(XML_SBUF_T *pt_buf);
TVMW_API void xml_sbuf_attach(XML_SBUF_T *pt_buf, char *ps_text, uint32_t ui4_n);
TVMW_API int32_t xml_sbuf_ensure(XML_SBUF_T *pt_buf, uint32_t ui4_n);
TVMW_API int32_t xml_sbuf_add(XML_SBUF_T *pt_buf, const char *ps_data, uint32_t ui4_n);
TVMW_API int32_t xml_sbuf_add_str(XML_SBUF_T *pt_buf, const char *ps_text);
TVMW_API int32_t xml_sbuf_add_char(XML_SBUF_T *pt_buf, char c);
TVMW_API int32_t xml_sbuf_add_num(XML_SBUF_T *pt_buf, int32_t i4_value);
TVMW_API int32_t xml_sbuf_insert(XML_SBUF_T *pt_buf, const char *ps_data, uint32_t ui4_n, uint32_t ui4_pos);
TVMW_API void xml_sbuf_delete(XML_SBUF_T *pt_buf, uint32_t ui4_pos, uint32_t ui4_n);
TVMW_API int32_t xml_sbuf_assign(XML_SBUF_T *pt_buf, const char *ps_data, uint32_t ui4_n);
TVMW_API int32_t xml_sbuf_assign_str(XML_SBUF_T *pt_buf, const char *ps_text);
TVMW_API int32_t xml_sbuf_add_escape(XML_SBUF_T *pt_buf, const char *ps_text);
/* Appends the text form of pt_ele to pt_buf: 0, or -1 (no text form, no memory). */
TVMW_API int32_t _xml_print_document_str(XML_ELEMENT_T *pt_ele, XML_SBUF_T *pt_buf);

TVMW_EXTERN_C_END

#endif /* X_XML_H */

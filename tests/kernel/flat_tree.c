/*
 * Checks a device tree's header, then walks its structure block one token at a time and answers
 * lookups on top of that walk. Opening a tree turns the header's big-endian fields into bounds
 * that the other tree functions rely on without checking them again, so it has to succeed first.
 * The walk keeps no state in the tree: the caller's position carries it from call to call, and the
 * top-level node search drives the same walk. The text helpers at the end compare names and string
 * lists in place, without copying.
 */
#include "flat_tree.h"

#include "bytes.h"

#define TOKEN_BEGIN_NODE 1
#define TOKEN_END_NODE 2
#define TOKEN_PROPERTY 3
#define TOKEN_NOP 4
#define TOKEN_END 9

#define HEADER_SIZE 40
#define FIRST_VERSION 16

int flat_tree_open(struct flat_tree* tree, uint32_t address, uint32_t size_limit) {
    const uint8_t* base = at(address);
    if (be32(base) != FLAT_TREE_MAGIC) {
        return -1;
    }
    uint32_t total = be32(base + 4);
    uint32_t structure = be32(base + 8);
    uint32_t strings = be32(base + 12);
    uint32_t reservations = be32(base + 16);
    uint32_t version = be32(base + 20);
    uint32_t strings_size = be32(base + 32);
    uint32_t structure_size = be32(base + 36);
    if (total < HEADER_SIZE || total > size_limit || version < FIRST_VERSION) {
        return -1;
    }
    /* Each size is compared with the room left after its offset, because a sum could wrap: offset
       0x40 plus size 0xffffffff gives 0x3f, which would pass. The offset test comes first so that
       the subtraction cannot go below zero. total - 16 cannot either, as total is at least 40
       here. */
    if (structure > total || structure_size > total - structure || strings > total ||
        strings_size > total - strings || reservations > total - 16) {
        return -1;
    }
    /* The tree is filled in only after all the checks, so a failed open leaves the caller's struct
       untouched. */
    tree->base = base;
    tree->total_size = total;
    tree->structure = structure;
    tree->structure_end = structure + structure_size;
    tree->strings = strings;
    tree->strings_size = strings_size;
    tree->reservations = reservations;
    return 0;
}

int flat_tree_reservation_count(const struct flat_tree* tree) {
    int count = 0;
    /* An entry is two 64-bit values, so total_size - 16 is the last offset at which a whole one
       fits. */
    for (uint32_t at_entry = tree->reservations; at_entry <= tree->total_size - 16;
         at_entry += 16) {
        const uint8_t* entry = tree->base + at_entry;
        /* Both halves must be zero to end the map; an entry with address 0 and a nonzero size
           still counts. */
        if (be64(entry) == 0 && be64(entry + 8) == 0) {
            return count;
        }
        ++count;
    }
    return -1;
}

/* The length of a NUL-terminated text starting at offset `from`, or -1 when no NUL comes
 * before `end`. */
static int32_t text_length(const uint8_t* base, uint32_t from, uint32_t end) {
    for (uint32_t i = from; i < end; ++i) {
        if (base[i] == 0) {
            return (int32_t)(i - from);
        }
    }
    return -1;
}

/* Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16. */
static uint32_t align4(uint32_t offset) {
    return (offset + 3) & ~3u;
}

/* The event starts out as an error, so each early return reports one. Those returns also leave
   *position alone, and calling again gives the same error. */
struct tree_event flat_tree_next(const struct flat_tree* tree, uint32_t* position) {
    struct tree_event event = {tree_error, 0, 0, 0};
    uint32_t at_token = tree->structure + *position;
    for (;;) {
        if (at_token > tree->structure_end - 4 || at_token < tree->structure) {
            return event;
        }
        uint32_t token = be32(tree->base + at_token);
        at_token += 4;
        if (token == TOKEN_NOP) {
            continue;
        }
        if (token == TOKEN_END) {
            event.kind = tree_done;
        } else if (token == TOKEN_END_NODE) {
            event.kind = tree_end_node;
        } else if (token == TOKEN_BEGIN_NODE) {
            /* The name must end inside the structure block, since callers read it in place up to
               its NUL. */
            int32_t length = text_length(tree->base, at_token, tree->structure_end);
            if (length < 0) {
                return event;
            }
            event.kind = tree_begin_node;
            event.name = (const char*)(tree->base + at_token);
            /* Skips the name, its NUL and the padding: a 4-letter name at offset 8 ends at 13, so
               the next token is at 16. */
            at_token = align4(at_token + (uint32_t)length + 1);
        } else if (token == TOKEN_PROPERTY) {
            if (at_token > tree->structure_end - 8) {
                return event;
            }
            uint32_t length = be32(tree->base + at_token);
            uint32_t name_offset = be32(tree->base + at_token + 4);
            at_token += 8;
            /* at_token is already known to be within the block, so the subtraction gives the bytes
               left for the value. The name lives in the strings block and must find its NUL there. */
            if (length > tree->structure_end - at_token || name_offset >= tree->strings_size ||
                text_length(tree->base, tree->strings + name_offset,
                            tree->strings + tree->strings_size) < 0) {
                return event;
            }
            event.kind = tree_property;
            event.name = (const char*)(tree->base + tree->strings + name_offset);
            event.value = tree->base + at_token;
            event.length = length;
            at_token = align4(at_token + length);
        } else {
            return event;
        }
        *position = at_token - tree->structure;
        return event;
    }
}

int flat_tree_find_top_node(const struct flat_tree* tree, const char* name, uint32_t* position) {
    int depth = 0;
    *position = 0;
    for (;;) {
        struct tree_event event = flat_tree_next(tree, position);
        if (event.kind == tree_begin_node) {
            /* The depth must be raised for every node, so the increment stands before the name
               test. The root makes it 1 and its children 2; deeper nodes with the same name are
               passed over. */
            if (++depth == 2 && node_is(event.name, name)) {
                return 0;
            }
        } else if (event.kind == tree_end_node) {
            --depth;
        } else if (event.kind != tree_property) {
            /* Both the normal end of the tree and an error land here. */
            return -1;
        }
    }
}

int same_text(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    /* The loop also stops at the end of a, so "ab" against "abc" compares NUL with 'c' and fails. */
    return *a == *b;
}

/* With name "memory", both "memory" and "memory@4000" match, but "memory-x" does not. */
int node_is(const char* node, const char* name) {
    while (*name && *node == *name) {
        ++node;
        ++name;
    }
    return *name == 0 && (*node == 0 || *node == '@');
}

int string_list_holds(const uint8_t* value, uint32_t length, const char* wanted) {
    uint32_t start = 0;
    for (uint32_t i = 0; i < length; ++i) {
        /* A string is compared only once its NUL is found, which keeps same_text inside the value.
           An unterminated tail is never matched, and an empty value holds nothing. */
        if (value[i] == 0) {
            if (same_text((const char*)value + start, wanted)) {
                return 1;
            }
            start = i + 1;
        }
    }
    return 0;
}

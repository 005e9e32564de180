/* Reading a flattened device tree: its header, its reservation map and its structure block
 * as a stream of node and property events. Every read stays inside the tree's totalsize;
 * a tree that breaks its own bounds ends the stream with an error. */
#ifndef FLAT_TREE_H
#define FLAT_TREE_H

#include <stdint.h>

#define FLAT_TREE_MAGIC 0xd00dfeedu

struct flat_tree {
    const uint8_t* base;
    uint32_t total_size;
    uint32_t structure;     /* offset of the structure block */
    uint32_t structure_end; /* its end */
    uint32_t strings;       /* offset of the strings block */
    uint32_t strings_size;
    uint32_t reservations; /* offset of the reservation map */
};

enum tree_event_kind {
    tree_error = -1,
    tree_done = 0,
    tree_begin_node = 1,
    tree_end_node = 2,
    tree_property = 3,
};

struct tree_event {
    enum tree_event_kind kind;
    const char* name; /* node or property name; NUL-terminated inside the tree */
    const uint8_t* value;
    uint32_t length;
};

/* 0 when the header is sound (magic, version 16 or later, blocks inside totalsize). */
int flat_tree_open(struct flat_tree* tree, uint32_t address, uint32_t size_limit);
/* The entries of the reservation map before its (0, 0) end, or -1 when it runs off the tree. */
int flat_tree_reservation_count(const struct flat_tree* tree);
/* The next event from position *position (start at 0). */
struct tree_event flat_tree_next(const struct flat_tree* tree, uint32_t* position);
/* Finds the first node below the root that node_is `name`: 0 with *position at its first
 * property, for flat_tree_next; -1 when the tree ends or breaks its bounds before one. */
int flat_tree_find_top_node(const struct flat_tree* tree, const char* name, uint32_t* position);

int same_text(const char* a, const char* b);
/* A node name matches `name` when it equals it or is `name` followed by '@'. */
int node_is(const char* node, const char* name);
/* Whether a string-list property holds the string `wanted`. */
int string_list_holds(const uint8_t* value, uint32_t length, const char* wanted);

#endif

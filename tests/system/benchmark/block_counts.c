/* A QEMU TCG plugin for the boot benchmark: counts the instructions executed in each
 * translated block and, when QEMU exits, writes one line per block start address,
 * "ADDRESS INSTRUCTIONS" (hexadecimal address, decimal count), to the file named by its
 * argument out=PATH. The benchmark maps the addresses onto the image's symbols.
 *
 * Built by the benchmark with the host's C compiler:
 *   cc -shared -fPIC -O2 -o block_counts.so block_counts.c
 * and loaded with -plugin block_counts.so,out=PATH.
 *
 * The few declarations of QEMU's plugin interface this needs are written out here (QEMU
 * 7.2, interface version 1); Debian ships no header for it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;

struct qemu_plugin_tb;

typedef struct {
    const char* target_name;
    struct {
        int min;
        int cur;
    } version;
    _Bool system_emulation;
    union {
        struct {
            int smp_vcpus;
            int max_vcpus;
        } system;
    };
} qemu_info_t;

enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, enum qemu_plugin_op op,
                                              void* ptr, uint64_t imm);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb* tb);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* One record per translation. A block translated again gets a second record; the lines
 * written are per translation and the benchmark adds up those of one address. Records live
 * in chunks that never move, as QEMU's generated code holds their addresses. */
struct block {
    uint64_t address;
    uint64_t executed; /* instructions: the block's length added at each execution */
};

enum { chunk_blocks = 65536 };

struct chunk {
    struct chunk* next;
    size_t used;
    struct block blocks[chunk_blocks];
};

static struct chunk* chunks;
static char* out_path;

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    if (chunks == NULL || chunks->used == chunk_blocks) {
        struct chunk* c = calloc(1, sizeof(struct chunk));
        if (c == NULL) {
            abort();
        }
        c->next = chunks;
        chunks = c;
    }
    struct block* b = &chunks->blocks[chunks->used++];
    b->address = qemu_plugin_tb_vaddr(tb);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->executed,
                                             qemu_plugin_tb_n_insns(tb));
}

/* Semihosting's exit ends QEMU through exit(), which runs this. */
__attribute__((destructor)) static void write_counts(void) {
    if (out_path == NULL) {
        return;
    }
    FILE* f = fopen(out_path, "w");
    if (f == NULL) {
        return;
    }
    for (const struct chunk* c = chunks; c != NULL; c = c->next) {
        for (size_t i = 0; i < c->used; ++i) {
            if (c->blocks[i].executed != 0) {
                fprintf(f, "%llx %llu\n", (unsigned long long)c->blocks[i].address,
                        (unsigned long long)c->blocks[i].executed);
            }
        }
    }
    fclose(f);
}

__attribute__((visibility("default"))) int
qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv) {
    (void)info;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "out=", 4) == 0) {
            out_path = strdup(argv[i] + 4);
        }
    }
    if (out_path == NULL) {
        fprintf(stderr, "block_counts: give out=PATH\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    return 0;
}

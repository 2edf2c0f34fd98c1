/* A minimal payment host built against an installed TORNIKEL: opens the session, shows a text,
 * waits for a key and closes, printing every result with its name and text.
 *
 * Build with CMake (find_package(tornikel)) or with pkg-config (Makefile); see README.md. */
#include <stdio.h>

#include "tornikel.h"

/* The abort callback: polled while the library waits; non-zero abandons the wait. */
static int16_t TK_API keep_waiting(void) {
    return 0;
}

static void report(const char* call, int16_t rc) {
    printf("%s -> %d %s (%s)\n", call, rc, TK_CodeName(rc), TK_CodeText(rc));
}

int main(void) {
    int16_t rc;
    int16_t key;

    printf("tornikel %s\n", TK_VERSION_STRING);
    rc = PP_iOpen(); /* reads PPTUKO.INI, finds the PIN pad */
    report("PP_iOpen", rc);
    if (rc != PP_OK) return 1;
    printf("PIN pad: %s\n", PP_pszIdentification());
    report("PP_iDisplay", PP_iDisplay("  EXEMPLO HOST\rTecle um digito"));

    key = PP_iWaitKey(20, keep_waiting); /* a key value, or a PP_ERR_ code */
    if (key >= '0' && key <= '9') {
        printf("PP_iWaitKey -> digit %c\n", (char)key);
    } else {
        report("PP_iWaitKey", key);
    }
    report("PP_iClose", PP_iClose());
    return key >= '0' && key <= '9' ? 0 : 1;
}

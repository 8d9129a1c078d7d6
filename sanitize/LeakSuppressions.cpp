// Leaks inside libcups and PAPPL that no caller can avoid. LeakSanitizer reads this list
// at exit in the sanitizer and fuzzing builds, whatever the environment: CUPS
// and cupsfilter start the filter with a fresh one, so LSAN_OPTIONS would not
// reach it.
extern "C" const char* __lsan_default_suppressions()
{
    return
        // ppdOpen keeps a few strings of some malformed PPDs that ppdClose
        // never frees.
        "leak:_ppdOpen\n"
        // cupsMarkOptions builds a PPD cache (it maps sides and
        // print-color-mode onto the PPD's options); ppdClose frees the cache
        // but not some of its strings and its preset option arrays. libcups
        // has no frame pointers, so the arrays show cupsAddOption as their
        // only caller.
        "leak:_ppdCacheCreateWithPPD\n"
        "leak:cupsAddOption\n"
        // PAPPL 1.3.1 does not free the web interface's footer when it
        // deletes the system, as the Printer Application does at shutdown.
        "leak:papplSystemSetFooterHTML\n";
}

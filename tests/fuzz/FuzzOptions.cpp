// SPDX-License-Identifier: GPL-3.0-or-later
// Address-sanitizer defaults of the libFuzzer executables (not of the corpus
// replays): a small quarantine, so that freed memory is used again instead
// of fresh pages that each input would fault in and clear. The HTTP target's
// server frees on its own thread after the input returns, which libFuzzer's
// per-input leak check takes for leaks; that target checks leaks in the
// replay only. The XLSX target frees some megabytes of zlib's buffers per
// workbook, which an 8 MiB quarantine hands back to the system and maps
// anew each time: it keeps 1 MiB.
extern "C" const char* __asan_default_options() {
#ifdef ZELMINOR_FUZZ_NO_LEAK_CHECK
    return "quarantine_size_mb=8:detect_leaks=0";
#elif defined(ZELMINOR_FUZZ_SMALL_QUARANTINE)
    return "quarantine_size_mb=1";
#else
    return "quarantine_size_mb=8";
#endif
}

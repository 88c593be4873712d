#!/usr/bin/env python3
"""Reads the JSON files of one bench/run and prints the table of ratios.

Each row pairs one of our benchmarks with its alternative from the same
program run. Times are the medians of the repetitions (the single run in a
smoke run). A "time" row shows ours / alternative of the time per iteration
(lower is better); a "rate" row shows ours / alternative of the throughput
(higher is better). A time row whose "ours" is a pair (a, b) sets the
difference a - b beside the alternative. Exits 1 when a benchmark of the
table is missing or reported an error; it never judges a time.

With --armhf only the rows that bench/run measures under qemu-arm are shown,
with the targets that hold there.

Usage: ratios.py [--smoke] [--armhf] DIR   (DIR holds <Program>.json)
"""

import json
import os
import sys

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# (section, measure, program, ours, alternative, kind, target)
# target: None, or (op, value) with op "<=" on the ratio of a time row and
# ">=" on the ratio of a rate row.
ROWS = [
    ("Key derivation", "IV derivation (1000 iterations, 16 bytes) / 2,000 SHA-1 compressions",
     "Pbkdf2_bench", "BM_IvDerivation", "BM_Sha1Transform/2000", "time", ("<=", 1.2)),
    # Crypto++ spends four compressions an iteration where ours spends two, so
    # 0.5 is the structural ratio; the floor row above is the bound that counts.
    ("Key derivation", "IV derivation / Crypto++ PBKDF2-HMAC-SHA1", "Pbkdf2_bench",
     "BM_IvDerivation", "BM_CryptoppIvDerivation", "time", ("<=", 0.55)),
    ("Key derivation", "(old) Crypto++ PBKDF2-HMAC-SHA1 / 2,000 SHA-1 compressions",
     "Pbkdf2_bench", "BM_CryptoppIvDerivation", "BM_Sha1Transform/2000", "time", None),
    ("Key derivation", "credential check (100,000 iterations, 32 bytes) / 200,000 SHA-256 "
     "compressions", "Pbkdf2_bench", "BM_CredentialCheck", "BM_Sha256Transform/200000", "time",
     ("<=", 1.2)),
    ("Key derivation", "credential check / Crypto++ PBKDF2-HMAC-SHA256", "Pbkdf2_bench",
     "BM_CredentialCheck", "BM_CryptoppCredentialCheck", "time", None),
    ("Key derivation", "(old) Crypto++ PBKDF2-HMAC-SHA256 / 200,000 SHA-256 compressions",
     "Pbkdf2_bench", "BM_CryptoppCredentialCheck", "BM_Sha256Transform/200000", "time", None),
    ("Requests", "encrypted GetUsers, 100 users / crypto floor", "Request_bench",
     "BM_EncryptedGetUsers", "BM_CryptoFloor/1", "time", ("<=", 1.15)),
    ("Requests", "encrypted GetUsers, 100 users / old floor (Crypto++ PBKDF2)", "Request_bench",
     "BM_EncryptedGetUsers", "BM_CryptoppPbkdf2Floor/1", "time", None),
    ("Requests", "(crypto) floor / old floor (Crypto++ PBKDF2)", "Request_bench",
     "BM_CryptoFloor/1", "BM_CryptoppPbkdf2Floor/1", "time", None),
    ("Requests", "SetAuthDB, 3 encrypted fields / 3 x crypto floor", "Request_bench",
     "BM_EncryptedSetAuthDB", "BM_CryptoFloor/3", "time", None),
    ("Requests", "SetAuthDB, 3 encrypted fields, minus the same over HTTPS / one IV derivation",
     "Request_bench", ("BM_EncryptedSetAuthDB", "BM_ClearSetAuthDB"), "BM_IvDerivation", "time",
     ("<=", 1.3)),
    ("Requests", "plain GetUsers, 100 users / serialising the list", "Request_bench",
     "BM_PlainGetUsers", "BM_SerializeUsers", "time", ("<=", 2.0)),
]
ROWS.append(("Requests", "write nonce checks (answer tag, record of used nonces) per write / "
             "one IV derivation", "Pbkdf2_bench", "BM_WriteNonceChecks", "BM_IvDerivation",
             "time", ("<=", 0.05)))
ROWS.append(("Requests", "(record) write nonce checks/s, 8 threads / 1 thread", "Pbkdf2_bench",
             "BM_WriteNonceChecksParallel/real_time/threads:8",
             "BM_WriteNonceChecksParallel/real_time/threads:1", "rate", None))
ROWS.append(("Requests", "(host) scripted request alone / plain GetUsers", "Request_bench",
             "BM_ScriptedHostAlone", "BM_PlainGetUsers", "time", None))
for n in (2, 4, 8):
    ROWS.append(("Requests", "encrypted GetUsers req/s, %d threads / 1 thread" % n,
                 "Request_bench", "BM_EncryptedGetUsersParallel/real_time/threads:%d" % n,
                 "BM_EncryptedGetUsersParallel/real_time/threads:1", "rate", None))
ROWS.append(("Requests", "encrypted GetUsers req/s, 8 threads / crypto floor/s, 8 threads",
             "Request_bench", "BM_EncryptedGetUsersParallel/real_time/threads:8",
             "BM_CryptoFloorParallel/1/real_time/threads:8", "rate", (">=", 0.9)))
ROWS.append(("Requests", "(machine) crypto floor/s, 8 threads / 1 thread", "Request_bench",
             "BM_CryptoFloorParallel/1/real_time/threads:8",
             "BM_CryptoFloorParallel/1/real_time/threads:1", "rate", None))
ROWS += [
    ("Auth store", "SetAuthDB of 10,000 users replacing 10,000 / the same into an empty store",
     "AuthStore_bench", "BM_SetAuthDbReplacing/10000", "BM_SetAuthDbIntoEmptyStore/10000",
     "time", ("<=", 1.5)),
    ("Auth store", "permission lookup of one user, 50,000 users / 100 users", "AuthStore_bench",
     "BM_PermissionLookup/50000", "BM_PermissionLookup/100", "time", ("<=", 2.0)),
]

# The rows that bench/run measures under qemu-arm (bench/run --build build/armhf),
# by measure, with their targets there.
ARMHF = {
    "IV derivation (1000 iterations, 16 bytes) / 2,000 SHA-1 compressions": ("<=", 1.2),
    "IV derivation / Crypto++ PBKDF2-HMAC-SHA1": ("<=", 0.4),
    "(old) Crypto++ PBKDF2-HMAC-SHA1 / 2,000 SHA-1 compressions": None,
    "credential check (100,000 iterations, 32 bytes) / 200,000 SHA-256 compressions":
        ("<=", 1.2),
    "credential check / Crypto++ PBKDF2-HMAC-SHA256": None,
    "(old) Crypto++ PBKDF2-HMAC-SHA256 / 200,000 SHA-256 compressions": None,
    "encrypted GetUsers, 100 users / crypto floor": ("<=", 1.15),
    "encrypted GetUsers, 100 users / old floor (Crypto++ PBKDF2)": None,
    "(crypto) floor / old floor (Crypto++ PBKDF2)": None,
}

LOCKS = (("std::shared_mutex", "StdLock"), ("pthread_rwlock_t", "PosixLock"))
for label, kind in LOCKS:
    ROWS.append(("Locks", "ReadWriteLock read lock+unlock, uncontended / " + label,
                 "ReadWriteLock_bench", "BM_Read<OurLock>/real_time/threads:1",
                 "BM_Read<%s>/real_time/threads:1" % kind, "time",
                 ("<=", 1.0) if kind == "StdLock" else None))
for label, kind in LOCKS:
    for n in (2, 4, 8):
        ROWS.append(("Locks", "ReadWriteLock reads/s, %d threads / %s" % (n, label),
                     "ReadWriteLock_bench", "BM_Read<OurLock>/real_time/threads:%d" % n,
                     "BM_Read<%s>/real_time/threads:%d" % (kind, n), "rate",
                     (">=", 1.0) if n == 8 and kind == "StdLock" else None))
for label, kind in LOCKS:
    for n in (2, 4, 8):
        ROWS.append(("Locks", "ReadWriteLock reads/s with a writer, %d threads / %s" % (n, label),
                     "ReadWriteLock_bench", "BM_ReadWithWriter<OurLock>/real_time/threads:%d" % n,
                     "BM_ReadWithWriter<%s>/real_time/threads:%d" % (kind, n), "rate", None))
ROWS += [
    ("Locks", "Mutex lock+unlock / std::recursive_mutex", "Mutex_bench",
     "BM_MutexLockUnlock", "BM_StdRecursiveMutexLockUnlock", "time", None),
    ("Locks", "Mutex nested lock+unlock / std::recursive_mutex", "Mutex_bench",
     "BM_MutexNested", "BM_StdRecursiveMutexNested", "time", None),
    ("Locks", "AtomicInt32 Increment / std::atomic<int32_t>", "AtomicInt32_bench",
     "BM_AtomicInt32Increment/real_time/threads:1", "BM_StdAtomicIncrement/real_time/threads:1",
     "time", None),
    ("Locks", "AtomicInt32 Increment, 4 threads / std::atomic<int32_t>", "AtomicInt32_bench",
     "BM_AtomicInt32Increment/real_time/threads:4", "BM_StdAtomicIncrement/real_time/threads:4",
     "time", None),
    ("Locks", "AtomicInt32 CompareExchange / std::atomic<int32_t>", "AtomicInt32_bench",
     "BM_AtomicInt32CompareExchange", "BM_StdAtomicCompareExchange", "time", None),
    ("Strings", "Append one byte x 1e6 / std::string push_back", "StringBase_bench",
     "BM_AppendOneByte", "BM_StdStringPushBack", "time", ("<=", 1.2)),
    ("Strings", "Append 64 bytes x 1e6 / std::string append", "StringBase_bench",
     "BM_Append64", "BM_StdStringAppend64", "time", None),
    ("Strings", "Find 16-byte needle in 1 MiB / std::string find", "StringBase_bench",
     "BM_Find16InOneMiB", "BM_StdStringFind16InOneMiB", "time", ("<=", 1.0)),
    ("Strings", "CompareNoCase, 64-byte names, same case / strcasecmp", "StringBase_bench",
     "BM_StringCompareNoCase64/0", "BM_Strcasecmp64/0", "time", ("<=", 1.0)),
    ("Strings", "CompareNoCase, 64-byte names, case differs / strcasecmp", "StringBase_bench",
     "BM_StringCompareNoCase64/1", "BM_Strcasecmp64/1", "time", ("<=", 1.0)),
    ("Strings", "CompareNoCase of C strings, same case / strcasecmp", "StringBase_bench",
     "BM_CompareNoCase64/0", "BM_Strcasecmp64/0", "time", ("<=", 1.0)),
    ("Strings", "CompareNoCase of C strings, case differs / strcasecmp", "StringBase_bench",
     "BM_CompareNoCase64/1", "BM_Strcasecmp64/1", "time", ("<=", 1.0)),
]
SIZES = ((16, "16 B"), (1 << 10, "1 KiB"), (1 << 20, "1 MiB"))
for op, ours, theirs in (("encode", "BM_Base64Encode", "BM_CryptoppBase64Encoder"),
                         ("decode", "BM_Base64Decode", "BM_CryptoppBase64Decoder")):
    for size, label in SIZES:
        ROWS.append(("Base64", "base64 %s %s / Crypto++" % (op, label), "Base64_bench",
                     "%s/%d" % (ours, size), "%s/%d" % (theirs, size), "rate",
                     (">=", 10.0) if size > 16 else None))
TEXTS = ((0, "ASCII"), (1, "Latin"), (2, "CJK"))
for op, ours, theirs in (("decode", "BM_Utf8Decode", "BM_IconvDecode"),
                         ("encode", "BM_Utf8Encode", "BM_IconvEncode")):
    for arg, label in TEXTS:
        ROWS.append(("UTF-8", "UTF-8 %s 1 MiB, %s / iconv" % (op, label), "Utf8_bench",
                     "%s/%d" % (ours, arg), "%s/%d" % (theirs, arg), "rate",
                     (">=", 2.0) if op == "decode" else None))


def load(directory, program):
    path = os.path.join(directory, program + ".json")
    with open(path) as f:
        data = json.load(f)
    runs = {}
    errors = {}
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                runs[name] = b
        elif name not in runs:
            runs[name] = b
    return data.get("context", {}), runs, errors


def seconds_per_item(b):
    """Real seconds per item of a benchmark entry."""
    if b.get("items_per_second"):
        return 1.0 / b["items_per_second"]
    return b["real_time"] * UNITS[b.get("time_unit", "ns")] / 1e9


def show(b, kind):
    """The figure of entry b that its row compares: bytes or items per second
    for a rate, the time per item otherwise."""
    seconds = seconds_per_item(b)
    if kind == "rate":
        if b.get("bytes_per_second"):
            rate, suffix = b["bytes_per_second"], "B/s"
        else:
            rate, suffix = 1.0 / seconds, "/s"
        for unit, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
            if rate >= scale:
                return "%.3g %s%s" % (rate / scale, unit, suffix)
        return "%.3g %s" % (rate, suffix)
    return show_seconds(seconds)


def show_seconds(seconds):
    ns = seconds * 1e9
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if abs(ns) >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def main(argv):
    smoke = "--smoke" in argv
    armhf = "--armhf" in argv
    args = [a for a in argv if a not in ("--smoke", "--armhf")]
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    directory = args[0]
    rows = ROWS
    if armhf:
        rows = [r[:6] + (ARMHF[r[1]],) for r in ROWS if r[1] in ARMHF]
    programs = {}
    problems = []
    for row in rows:
        program = row[2]
        if program in programs:
            continue
        try:
            programs[program] = load(directory, program)
        except (OSError, ValueError) as e:
            problems.append("%s: %s" % (program, e))
            programs[program] = ({}, {}, {})

    if smoke:
        print("SMOKE RUN: minimal time per benchmark; these ratios are not measurements.")
    print("| measure | ours | alternative | ratio | target | met | run |")
    print("|---|---|---|---|---|---|---|")
    section = None
    missed = 0
    for sec, measure, program, ours, theirs, kind, target in rows:
        context, runs, errors = programs[program]
        if sec != section:
            print("| **%s** | | | | | | |" % sec)
            section = sec
        parts = list(ours) if isinstance(ours, tuple) else [ours]
        missing = [n for n in parts + [theirs] if n not in runs]
        if missing:
            for n in missing:
                problems.append("%s: %s %s" % (program, n, errors.get(n, "missing")))
            print("| %s | | | n/a | | | |" % measure)
            continue
        if len(parts) == 2:
            a = seconds_per_item(runs[parts[0]]) - seconds_per_item(runs[parts[1]])
            figure = show_seconds(a)
        else:
            a = seconds_per_item(runs[ours])
            figure = show(runs[ours], kind)
        b = seconds_per_item(runs[theirs])
        ratio = a / b if kind == "time" else b / a
        if target is None:
            goal, met = "", ""
        else:
            op, value = target
            ok = ratio <= value if op == "<=" else ratio >= value
            goal = ("time %s %g" if kind == "time" else "rate %s %g") % (op, value)
            met = "yes" if ok else "**no**"
            missed += 0 if ok else 1
        run = "%s, %s cores" % (context.get("date", "?")[:16].replace("T", " "),
                                context.get("num_cpus", "?"))
        print("| %s | %s | %s | %.2f | %s | %s | %s |" % (
            measure, figure, show(runs[theirs], kind), ratio, goal, met, run))
    print()
    loads = sorted({"%.1f" % c["load_avg"][0] for c, _, _ in programs.values()
                    if c.get("load_avg")})
    print("ratio: ours / alternative, of the time per iteration (time rows) or of the "
          "throughput (rate rows); medians of the repetitions. Load average at the programs' "
          "starts: %s." % (", ".join(loads) or "?"))
    if missed:
        print("%d ratio(s) miss their target." % missed)
    for p in problems:
        sys.stderr.write("ratios: %s\n" % p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

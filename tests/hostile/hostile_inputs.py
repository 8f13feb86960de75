#!/usr/bin/env python3
"""Hostile and unusual inputs, end to end. Each case makes its log and configuration at run time (some
are megabytes), runs the program in a fresh folder and compares standard output, standard error, the
exit status and the files left behind with what a plain model of the conversion gives.

  hostile_inputs.py --program PATH --case NAME
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

SUMMARY = re.compile(rb"Exported the following files\.\n\n- (CALDERONIX_Scenario_(\d{14})\.csv)\n- (result_\2\.txt)\n")
HEADER = (b"exclude-list,protocol,src-fw,src-vlan(option),src-ip,src-port(option),src-nat-ip(option),dst-fw,"
          b"dst-vlan(option),dst-nat-ip(option),dst-nat-port (option),dst-ip,dst-port,url/domain(option),"
          b"anti-virus(option),timeout(option),try(option),other-settings(option),expect,description\n")
BAD_FORMAT = b"Unexpected a log format.\n"
SKIP_DST = b"Skip a log - The FW IP address and the Det IP address are duplicated."
SKIP_SRC = b"Skip a log - The FW IP address and the Src IP address are duplicated."
DROPS = {b"deny", b"drop", b"drop-ICMP", b"reset-both", b"reset-client", b"reset-server"}

# ---- a plain model of the conversion -------------------------------------------------------------


def log_lines(data):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()  # a final line feed makes no further line
    else:
        return [l[:-1] if l.endswith(b"\r") else l for l in lines[:-1]] + lines[-1:]
    return [l[:-1] if l.endswith(b"\r") else l for l in lines]


def read_records(data):
    """The records of a log, or None when a line has the wrong number of fields."""
    records = []
    for line in log_lines(data):
        f = line.split(b",")
        if f[0] == b"##":
            continue
        if len(f) != 65:
            return None
        if f[3] != b"TRAFFIC":
            continue
        r = {k: f[i] for k, i in (("time", 6), ("srcip", 7), ("destip", 8), ("natsrcip", 9), ("natdestip", 10),
                                  ("rulename", 11), ("srczone", 16), ("destzone", 17), ("ininterface", 18),
                                  ("outinterface", 19), ("srcport", 24), ("destport", 25), ("natsrcport", 26),
                                  ("natdestport", 27), ("protocol", 29), ("action", 30))}
        r["description"] = b" ,"
        a = r["action"]
        if a == b"allow":
            r["action"] = b"pass"
        elif a in DROPS:
            r["action"] = b"drop"
        else:
            r["description"] += b" | exception(action:" + a + b")"
            r["action"] = b"undefined"
        if r["natdestip"] == b"0.0.0.0":
            r["natdestip"] = b""
        elif r["natdestip"]:
            r["destip"], r["natdestip"] = r["natdestip"], r["destip"]
            r["destport"], r["natdestport"] = r["natdestport"], r["destport"]
        if r["natsrcip"] == b"0.0.0.0":
            r["natsrcip"] = b""
        for k in ("srcport", "destport", "natdestport", "natsrcport"):
            if r[k] == b"0":
                r[k] = b""
        if r["protocol"] not in (b"icmp", b"tcp", b"udp"):
            r["description"] += b" | exception(protocol:" + r["protocol"] + b")"
            r["protocol"] = b"undefined"
        records.append(r)
    return records


WHITE = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000} | set(range(0x2000, 0x200B))


def first_is_white(field):
    lead = field[0]
    size = 1 if lead < 0x80 else 2 if 0xC2 <= lead <= 0xDF else 3 if 0xE0 <= lead <= 0xEF else 4 if 0xF0 <= lead <= 0xF4 else 0
    try:
        return size > 0 and ord(field[:size].decode("utf-8")) in WHITE
    except UnicodeDecodeError:
        return False


def csv_field(field):
    if field and (field == b"\\." or any(c in field for c in b",\"\r\n") or first_is_white(field)):
        return b'"' + field.replace(b'"', b'""') + b'"'
    return field


def scenario(records, interfaces):
    """The scenario file and the skip report for records and (ifname, ip, zone, vlanid) interfaces."""
    rows, notices = [HEADER], []
    sfw, svlan, dvlan, dfw = b"Undefined", b"0", b"0", [b"Undefined"]
    for no, r in enumerate(records, 1):
        new_dfw, skip = [], False
        for ifname, ip, zone, vlanid in interfaces:
            if r["destip"] == ip:
                notices.append(b"no %d: %s\n" % (no, SKIP_DST))
                skip = True
            elif r["srcip"] == ip:
                notices.append(b"no %d: %s\n" % (no, SKIP_SRC))
                skip = True
            elif len(r["outinterface"]) > 1:
                if r["ininterface"] == ifname:
                    sfw, svlan = ip, vlanid
                elif r["outinterface"] == ifname:
                    new_dfw.append(ip)
                    dvlan = vlanid
            else:
                if r["destzone"] == zone:
                    new_dfw.append(ip)
                    dvlan = vlanid
                sfw, svlan = ip, vlanid
            if new_dfw:
                dfw = list(new_dfw)
        if skip:
            continue
        for d in dfw:
            fields = [b"", r["protocol"], sfw, svlan, r["srcip"], r["srcport"], r["natsrcip"], d, dvlan,
                      r["natdestip"], r["natdestport"], r["destip"], r["destport"], b"", b"", b"", b"", b"",
                      r["action"], r["rulename"] + b" | " + r["time"], r["description"]]
            rows.append(b",".join(csv_field(f) for f in fields) + b"\n")
    return b"".join(rows), b"".join(notices)


# ---- the inputs ------------------------------------------------------------------------------------


def line(**values):
    """A 65-field traffic line; keyword f<N> sets field N."""
    f = [b"f%d" % i for i in range(65)]
    f[3], f[10], f[29], f[30] = b"TRAFFIC", b"0.0.0.0", b"tcp", b"allow"
    for k, v in values.items():
        f[int(k[1:])] = v
    return b",".join(f)


def config(interfaces, literal=True):
    q = (lambda v: b"'" + v + b"'") if literal else (lambda v: b'"' + v + b'"')
    out = [b"[device]", b"devicename = 'fw-a'"]
    for ifname, ip, zone, vlanid in interfaces:
        out += [b"[[device.interface]]", b"ifname = " + q(ifname), b"ip = " + q(ip), b"zone = " + q(zone),
                b"vlanid = " + q(vlanid)]
    return b"\n".join(out) + b"\n"


TWO = [(b"ethernet1/1", b"192.0.2.1", b"trust", b"10"), (b"ethernet1/2", b"198.51.100.1", b"untrust", b"20")]
TRAFFIC = [line(f7=b"192.0.2.10", f8=b"198.51.100.20", f18=b"ethernet1/1", f19=b"ethernet1/2"),
           line(f7=b"192.0.2.11", f8=b"192.0.2.1", f18=b"ethernet1/1", f19=b"ethernet1/2"),
           line(f7=b"192.0.2.12", f8=b"203.0.113.9", f17=b"untrust", f19=b"x", f30=b"deny")]


def random_bytes():
    data = random.Random(6).randbytes(1 << 20)
    assert read_records(data) is None  # the model agrees that such a log is refused
    return data, config(TWO), TWO


def nul_in_fields():
    log = b"\n".join([line(f7=b"192.0.2.\x0010", f8=b"\x00", f11=b"rule\x00name", f6=b"\x00", f18=b"ethernet1/1",
                           f19=b"ethernet1/2", f29=b"t\x00cp", f30=b"\x00allow"),
                      line(f0=b"\x00", f64=b"\x00\x00", f17=b"untrust", f19=b"\x00")]) + b"\n"
    return log, config(TWO), TWO


def ten_megabyte_line():
    big = b"r" * (10 << 20)
    log = b"\n".join([b"##," + b"c" * (10 << 20), line(f11=big, f7=b"192.0.2.10", f18=b"ethernet1/1",
                                                       f19=b"ethernet1/2", f64=big)] + TRAFFIC) + b"\n"
    return log, config(TWO), TWO


def only_comments():
    rng = random.Random(7)
    lines = [b"##", b"##,", b"##,a,b,c", b"##," + b",".join([b"x"] * 70)]
    lines += [b"##," + bytes(rng.randrange(256) for _ in range(rng.randrange(200))).replace(b"\n", b"") for _ in range(2000)]
    return b"\r\n".join(lines) + b"\n", config(TWO), TWO


def invalid_utf8_everywhere():
    bad = [b"\xff", b"\xc3", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\xe2\x82", b"\x80x", b"\xfe\xfe"]
    fields = {f"f{i}": bad[i % len(bad)] + b"%d" % i for i in range(65) if i != 3}
    fields["f10"] = b"\xff0.0.0.0"  # exchanged into the destination
    first = line(**fields)
    second = line(**dict(fields, f19=b"\xff", f17=b"\xfezone"))  # zone rule, one-byte outinterface
    return first + b"\n" + second + b"\n", config(TWO), TWO


def invalid_utf8_config():
    # In basic strings each invalid byte becomes U+FFFD; literal strings keep the bytes.
    iface = [(b"e\xff1", b"192.0.2.1", b"z\xfe", b"1\xff"), (b"e\xff2", b"198.51.100.1", b"y\xc3", b"2")]
    literal = config(iface, literal=True)
    basic = config(iface, literal=False).replace(b"[device]", b"[other]\nk = '\xff'\n[device]")
    replaced = [tuple(v.replace(b"\xff", "\ufffd".encode()).replace(b"\xfe", "\ufffd".encode())
                      .replace(b"\xc3", "\ufffd".encode()) for v in i) for i in iface]
    records = [line(f18=b"e\xff1", f19=b"e\xff2"), line(f18="e\ufffd1".encode(), f19="e\ufffd2".encode()),
               line(f17=b"z\xfe", f19=b"-"), line(f17="z\ufffd".encode(), f19=b"-")]
    log = b"\n".join(records) + b"\n"
    return [(log, literal, iface), (log, basic, replaced)]


def many_interfaces():
    iface = [(b"if%d" % i, b"10.%d.%d.%d" % (i >> 16, (i >> 8) & 255, i & 255), b"z%d" % i, b"%d" % i)
             for i in range(100000)]
    log = b"\n".join([line(f7=b"172.16.0.1", f8=b"172.16.0.2", f18=b"if99998", f19=b"if99999"),
                      line(f7=b"172.16.0.1", f8=b"10.1.134.159", f18=b"if0", f19=b"if1"),
                      line(f7=b"172.16.0.1", f8=b"172.16.0.3", f17=b"z5", f19=b"")]) + b"\n"
    return log, config(iface), iface


def deep_nesting():
    n = 100000
    return [(b"", b"a = " + b"[" * n + b"]" * n + b"\n",
             b"Near line 1 (last key parsed 'a'): arrays and inline tables cannot be nested more than 256 levels deep\n"),
            (b"", b"[device]\nx = " + b"{ a = " * n + b"1" + b" }" * n + b"\n",
             b"Near line 2 (last key parsed 'device.x" + b".a" * 256 + b"'): arrays and inline tables cannot be nested more than 256 levels deep\n"),
            (b"", b"[" + b".".join([b"a"] * n) + b"]\n",
             b"Near line 1 (last key parsed ''): tables cannot be nested more than 256 levels deep\n")]


def cr_only_line_ends():
    # A carriage return alone ends no line: three entries joined by CRs are one line of 193 fields.
    joined = b"\r".join(TRAFFIC)
    one = TRAFFIC[0] + b"\r"  # the last line keeps its CR, in field 64, which no record uses
    return [(joined + b"\r", config(TWO), TWO), (one, config(TWO), TWO)]


def no_final_line_feed():
    return [(b"\n".join(TRAFFIC), config(TWO), TWO), (b"\r\n".join(TRAFFIC), config(TWO), TWO),
            (b"##,only a comment", config(TWO), TWO)]


CASES = {
    "random-bytes": random_bytes,
    "nul-in-fields": nul_in_fields,
    "ten-megabyte-line": ten_megabyte_line,
    "only-comments": only_comments,
    "invalid-utf8-log": invalid_utf8_everywhere,
    "invalid-utf8-config": invalid_utf8_config,
    "many-interfaces": many_interfaces,
    "deep-nesting": deep_nesting,
    "cr-only-line-ends": cr_only_line_ends,
    "no-final-line-feed": no_final_line_feed,
}

# ---- running ---------------------------------------------------------------------------------------


def check(program, log, cfg, expect):
    """expect: the interfaces for the model, or the exact standard output of a failing run."""
    work = tempfile.mkdtemp(prefix="l2s-hostile-")
    try:
        with open(os.path.join(work, "traffic.log"), "wb") as f:
            f.write(log)
        with open(os.path.join(work, "config.tml"), "wb") as f:
            f.write(cfg)
        r = subprocess.run([program, "-f", "traffic.log", "-c", "config.tml"], cwd=work, capture_output=True,
                           stdin=subprocess.DEVNULL)
        made = sorted(n for n in os.listdir(work) if n not in ("traffic.log", "config.tml"))
        problems = []
        if r.stderr:
            problems.append(f"standard error: {r.stderr[:300]!r}")
        if isinstance(expect, bytes):
            want_out, want_files = expect, None
        else:
            records = read_records(log)
            want_out = BAD_FORMAT if records is None else None
            want_files = None if records is None else scenario(records, expect)
        if want_out is not None:
            if r.stdout != want_out or r.returncode != 1:
                problems.append(f"expected {want_out[:300]!r} and status 1, got {r.returncode} {r.stdout[:300]!r}")
            if made:
                problems.append(f"files left behind by a failed run: {made}")
            return problems
        m = SUMMARY.fullmatch(r.stdout)
        if r.returncode != 0 or not m:
            return problems + [f"expected success, got {r.returncode} {r.stdout[:300]!r}"]
        csv_name, txt_name = m.group(1).decode(), m.group(3).decode()
        if made != sorted([csv_name, txt_name]):
            return problems + [f"files made: {made}"]
        for name, want in zip((csv_name, txt_name), want_files):
            with open(os.path.join(work, name), "rb") as f:
                got = f.read()
            if got != want:
                at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
                problems.append(f"{name} differs at byte {at} (sizes {len(got)}, {len(want)}):\n"
                                f"  expected {want[max(0, at - 80):at + 80]!r}\n  actual   {got[max(0, at - 80):at + 80]!r}")
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    opts = parser.parse_args()
    variants = CASES[opts.case]()
    if isinstance(variants, tuple):
        variants = [variants]
    failed = False
    for n, (log, cfg, expect) in enumerate(variants, 1):
        problems = check(os.path.abspath(opts.program), log, cfg, expect)
        print(f"{opts.case} #{n}: {'ok' if not problems else 'FAIL'}")
        for p in problems:
            print(" - " + p)
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

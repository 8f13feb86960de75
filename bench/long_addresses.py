#!/usr/bin/env python3
"""Writes two cases whose interface addresses are IPv6 addresses written out in full (39 bytes), alike but
for one group: in "middle" the groups that differ are in the middle of the text, in "end" the last one.
Each case has N interfaces and a log whose traffic records pass through two of them, from and to addresses
of the same form that no interface holds (an address an interface holds is the firewall's own, whose
records are skipped): every record looks up two addresses that are not there, as most records do. A
lookup that does as well on both cases reads the whole of a long text.

    bench/long_addresses.py --interfaces 10000 --records 200000 --out bench/out/long-addresses
    cd bench/out/long-addresses/middle && log2scenario -f traffic.log -c config.tml
"""

import argparse
import os


def address(form, k):
    groups = ["2001", "0db8", "0000", "0000", "0000", "0000", "0000", "0000"]
    if form == "middle":
        groups[3], groups[4] = f"{k >> 16:04x}", f"{k & 0xFFFF:04x}"
    else:
        groups[6], groups[7] = f"{k >> 16:04x}", f"{k & 0xFFFF:04x}"
    return ":".join(groups)


def log_line(src, dst, inif, outif, number):
    f = [""] * 65
    f[3] = "TRAFFIC"
    f[6], f[7], f[8], f[10], f[11] = f"2026/12/01 10:00:{number % 60:02}", src, dst, "::", f"rule-{number % 97}"
    f[16], f[17], f[18], f[19] = "trust", "untrust", inif, outif
    f[24], f[25], f[29], f[30] = str(1024 + number % 60000), "443", "tcp", "allow"
    return ",".join(f)


def write_case(folder, form, interfaces, records):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "config.tml"), "w", encoding="utf-8") as f:
        f.write("[device]\ndevicename = 'fw-v6'\n")
        for k in range(interfaces):
            f.write(f"\n[[device.interface]]\nifname = 'ethernet1/{k + 1}'\nip = '{address(form, k)}'\n"
                    f"zone = 'z{k % 4}'\nvlanid = '{k % 4000 + 1}'\n")
    with open(os.path.join(folder, "traffic.log"), "w", encoding="utf-8") as f:
        for n in range(records):
            k = n * 7919 % interfaces
            src, dst = address(form, interfaces + k), address(form, 2 * interfaces + k)  # no interface's
            f.write(log_line(src, dst, f"ethernet1/{k + 1}", f"ethernet1/{(k + 1) % interfaces + 1}", n) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--interfaces", type=int, default=1000)
    parser.add_argument("--records", type=int, default=200000)
    parser.add_argument("--out", required=True)
    opts = parser.parse_args()
    for form in ("middle", "end"):
        write_case(os.path.join(opts.out, form), form, opts.interfaces, opts.records)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Prints the parameter values a saved LV2 state of the plug-in holds, one per line as
"id<TAB>value": the state.ttl Ardour writes for a plug-in instance carries the plug-in's
state block as the framework's base-64 text ("<size>.<characters>", six bits a character,
least significant bit first), and the block holds the parameter document.

    lv2_state_values.py STATE_TTL
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode(text):
    size, _, characters = text.partition(".")
    size = int(size)
    data = bytearray(size)
    for index, character in enumerate(characters):
        value = ALPHABET.index(character)
        for bit in range(6):
            position = index * 6 + bit
            if position >= size * 8:
                break
            if value & (1 << bit):
                data[position >> 3] |= 1 << (position & 7)
    return bytes(data)


def main():
    ttl = open(sys.argv[1], encoding="utf-8").read()
    match = re.search(r':StateString>\s*"([0-9]+\.[^"]*)"', ttl)
    if not match:
        sys.exit("no plug-in state in " + sys.argv[1])
    block = decode(match.group(1))
    length = int.from_bytes(block[4:8], "little")
    document = ElementTree.fromstring(block[8:8 + length].decode("utf-8"))
    for param in document.iter("PARAM"):
        print(param.get("id") + "\t" + param.get("value"))


if __name__ == "__main__":
    main()

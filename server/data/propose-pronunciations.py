#!/usr/bin/env python3
"""Proposes dictionary entries for words the general dictionary lacks, for a person to check.

Each input line is "word" or "word = how it is said [| another way]". How it is said is a list of
tokens: a word of the general dictionary takes its first pronunciation there, a capital letter is
that letter's name, "/AA R G Z/" is written phones, and anything else is pronounced by espeak-ng
(US English) and its IPA mapped to the phones of the en-us acoustic model. A bare word is said as
espeak-ng reads it. Output: one dictionary line per way of saying, "word", "word(2)", ...

Usage: propose-pronunciations.py --dict GENERAL.dict WORDS.txt > proposed.dict
"""

import argparse
import re
import subprocess
import sys

LETTERS = {
    "A": "EY", "B": "B IY", "C": "S IY", "D": "D IY", "E": "IY", "F": "EH F", "G": "JH IY",
    "H": "EY CH", "I": "AY", "J": "JH EY", "K": "K EY", "L": "EH L", "M": "EH M", "N": "EH N",
    "O": "OW", "P": "P IY", "Q": "K Y UW", "R": "AA R", "S": "EH S", "T": "T IY", "U": "Y UW",
    "V": "V IY", "W": "D AH B AH L Y UW", "X": "EH K S", "Y": "W AY", "Z": "Z IY",
}

# Longest first, so that diphthongs and affricates win over their parts.
IPA = sorted({
    "aɪɚ": "AY ER", "aɪə": "AY ER", "aʊ": "AW", "aɪ": "AY", "eɪ": "EY", "oʊ": "OW", "ɔɪ": "OY",
    "tʃ": "CH", "dʒ": "JH", "ɑːɹ": "AA R", "ɔːɹ": "AO R", "oːɹ": "AO R", "ɛɹ": "EH R", "ɪɹ": "IH R",
    "ʊɹ": "UH R", "ɜː": "ER", "ɚ": "ER", "ɝ": "ER", "ɑː": "AA", "ɑ": "AA", "ɒ": "AA", "æ": "AE",
    "ʌ": "AH", "ə": "AH", "ɐ": "AH", "ɔː": "AO", "ɔ": "AO", "o": "OW", "ɛ": "EH", "e": "EH",
    "ɪ": "IH", "ᵻ": "IH", "iː": "IY", "i": "IY", "ʊ": "UH", "uː": "UW", "u": "UW", "l̩": "AH L",
    "n̩": "AH N", "m̩": "AH M", "b": "B", "d": "D", "f": "F", "ɡ": "G", "g": "G", "h": "HH",
    "j": "Y", "k": "K", "l": "L", "m": "M", "n": "N", "ŋ": "NG", "p": "P", "ɹ": "R", "r": "R",
    "s": "S", "ʃ": "SH", "t": "T", "θ": "TH", "ð": "DH", "v": "V", "w": "W", "z": "Z", "ʒ": "ZH",
    "ɾ": "T", "x": "K", "ɬ": "L",
}.items(), key=lambda item: -len(item[0]))
IGNORED = set("ˈˌː.‖| -_ʔ\u0329")


def espeak(text):
    ipa = subprocess.run(["espeak-ng", "-v", "en-us", "-q", "--ipa", text], capture_output=True,
                         text=True, check=True).stdout
    phones, rest = [], ipa.strip()
    while rest:
        for symbol, phone in IPA:
            if rest.startswith(symbol):
                phones.append(phone)
                rest = rest[len(symbol):]
                break
        else:
            if rest[0] not in IGNORED and not rest[0].isspace():
                print(f"espeak-ng said '{rest[0]}' for '{text}', left out", file=sys.stderr)
            rest = rest[1:]
    return " ".join(phones)


def said(tokens, general):
    phones = []
    for token in tokens:
        if token.startswith("/") and token.endswith("/"):
            phones.append(token.strip("/").strip())
        elif len(token) == 1 and token.isupper():
            phones.append(LETTERS[token])
        elif token in general:
            phones.append(general[token])
        else:
            phones.append(espeak(token))
    return " ".join(" ".join(phones).split())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dict", required=True)
    parser.add_argument("words")
    args = parser.parse_args()
    general = {}
    with open(args.dict, encoding="utf-8") as dictionary:
        for line in dictionary:
            word, _, phones = line.strip().partition(" ")
            general.setdefault(word, phones)
    with open(args.words, encoding="utf-8") as words:
        for line in words:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            word, _, ways = line.partition("=")
            word = word.strip()
            ways = [w.split() for w in ways.split("|")] if ways.strip() else [[word]]
            seen = []
            for way in ways:
                phones = said(re.findall(r"/[^/]*/|\S+", " ".join(way)), general)
                if phones and phones not in seen:
                    seen.append(phones)
            for i, phones in enumerate(seen):
                print(f"{word}{'' if i == 0 else f'({i + 1})'} {phones}")


if __name__ == "__main__":
    main()

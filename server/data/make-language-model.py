#!/usr/bin/env python3
"""Builds the interview language model: a trigram model in ARPA form, estimated with interpolated
modified Kneser-Ney smoothing from the interview corpus.

Corpus: one sentence per line, lower-case words as the recogniser spells them; '#' starts a comment;
"{a|b|c}" stands for one line per choice (choices may be empty, groups may not nest). Every word
must have a pronunciation in one of the --dict files, or the build stops and names it, since the
decoder silently ignores words it cannot pronounce.

Usage: make-language-model.py --corpus FILE [--corpus FILE...] --dict FILE [--dict FILE...] --output FILE
"""

import argparse
import collections
import itertools
import math
import re
import sys

ORDER = 3
WORD = re.compile(r"^[a-z0-9']+$")
GROUP = re.compile(r"\{([^{}]*)\}")


def expand(line):
    parts = GROUP.split(line)
    # parts alternate: text, choices, text, choices, ...
    options = [[p] if i % 2 == 0 else p.split("|") for i, p in enumerate(parts)]
    for combination in itertools.product(*options):
        yield " ".join("".join(combination).split())


def sentences(path):
    with open(path, encoding="utf-8") as corpus:
        for number, raw in enumerate(corpus, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if "{" in GROUP.sub("", line) or "}" in GROUP.sub("", line):
                sys.exit(f"{path}:{number}: unbalanced or nested braces")
            for sentence in expand(line):
                words = sentence.split()
                for word in words:
                    if not WORD.match(word):
                        sys.exit(f"{path}:{number}: '{word}' is not a lower-case word")
                if words:
                    yield path, number, words


def pronounceable(paths):
    words = set()
    for path in paths:
        with open(path, encoding="utf-8") as dictionary:
            for line in dictionary:
                fields = line.split()
                if fields:
                    words.add(re.sub(r"\(\d+\)$", "", fields[0]))
    return words


def discounts(counts):
    """Modified Kneser-Ney discounts D1, D2, D3+ from the counts of counts."""
    n = collections.Counter(c for c in counts.values() if c <= 4)
    n1, n2, n3, n4 = (max(n[i], 1) for i in range(1, 5))
    y = n1 / (n1 + 2 * n2)
    clip = lambda d, top: min(max(d, 0.05), top)
    return (0.0, clip(1 - 2 * y * n2 / n1, 1), clip(2 - 3 * y * n3 / n2, 2), clip(3 - 4 * y * n4 / n3, 3))


def build(corpus_words):
    raw = [collections.Counter() for _ in range(ORDER + 1)]
    for words in corpus_words:
        tokens = ["<s>"] + words + ["</s>"]
        for k in range(1, ORDER + 1):
            for i in range(len(tokens) - k + 1):
                raw[k][tuple(tokens[i : i + k])] += 1
    # The highest order keeps its counts. A lower order counts how many different words come
    # before each n-gram (how likely it is to continue something new), except for n-grams that
    # start with <s>, which nothing can precede.
    counts = [collections.Counter() for _ in range(ORDER + 1)]
    counts[ORDER] = raw[ORDER]
    for k in range(1, ORDER):
        for gram in raw[k + 1]:
            counts[k][gram[1:]] += 1
        for gram, count in raw[k].items():
            if gram[0] == "<s>":
                counts[k][gram] = count
    del counts[1][("<s>",)]  # never predicted

    probability = [dict() for _ in range(ORDER + 1)]
    backoff = [dict() for _ in range(ORDER + 1)]

    # Unigrams: discounted counts, interpolated with the uniform distribution over the vocabulary.
    d = discounts(counts[1])
    total = sum(counts[1].values())
    kinds = collections.Counter(min(c, 3) for c in counts[1].values())
    uniform = sum(d[i] * kinds[i] for i in (1, 2, 3)) / total / len(counts[1])
    for gram, count in counts[1].items():
        probability[1][gram] = (count - d[min(count, 3)]) / total + uniform

    # Higher orders: discounted counts, and what was discounted spread by the order below.
    for k in range(2, ORDER + 1):
        d = discounts(counts[k])
        context_total = collections.Counter()
        context_kinds = collections.defaultdict(collections.Counter)
        for gram, count in counts[k].items():
            context_total[gram[:-1]] += count
            context_kinds[gram[:-1]][min(count, 3)] += 1
        for context, total in context_total.items():
            backoff[k - 1][context] = sum(d[i] * context_kinds[context][i] for i in (1, 2, 3)) / total
        for gram, count in counts[k].items():
            probability[k][gram] = (count - d[min(count, 3)]) / context_total[gram[:-1]] + backoff[k - 1][
                gram[:-1]
            ] * probability[k - 1][gram[1:]]
    return probability, backoff


def write_arpa(path, probability, backoff):
    log10 = lambda p: math.log10(p) if p > 0 else -99.0
    with open(path, "w", encoding="utf-8") as out:
        out.write("\\data\\\n")
        out.write(f"ngram 1={len(probability[1]) + 1}\n")
        for k in range(2, ORDER + 1):
            out.write(f"ngram {k}={len(probability[k])}\n")
        for k in range(1, ORDER + 1):
            out.write(f"\n\\{k}-grams:\n")
            entries = sorted(probability[k].items())
            if k == 1:
                entries = sorted(entries + [(("<s>",), 0.0)])
            for gram, p in entries:
                line = f"{log10(p):.6f}\t{' '.join(gram)}"
                if gram in backoff[k]:
                    line += f"\t{log10(backoff[k][gram]):.6f}"
                out.write(line + "\n")
        out.write("\n\\end\\\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", action="append", required=True)
    parser.add_argument("--dict", action="append", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    known = pronounceable(args.dict)
    corpus_words = []
    unknown = collections.defaultdict(list)
    for path in args.corpus:
        for source, number, words in sentences(path):
            corpus_words.append(words)
            for word in words:
                if word not in known:
                    unknown[word].append(f"{source}:{number}")
    if unknown:
        for word, places in sorted(unknown.items()):
            print(f"no pronunciation for '{word}' ({places[0]})", file=sys.stderr)
        sys.exit(1)
    probability, backoff = build(corpus_words)
    write_arpa(args.output, probability, backoff)


if __name__ == "__main__":
    main()

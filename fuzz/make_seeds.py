#!/usr/bin/env python3
"""Writes the seed corpora in corpus/: key files, and programs for
fuzz_card_responses in the operation format described at the top of
card_responses.cpp. Run from anywhere; it rewrites the files it names."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ANSWER, CONNECT, DEBIT, CREDIT, EXIT, FAIL, OVERLONG = range(7)


def table(name):
    """The entries of the C++ array `name` in card_responses.cpp, in order:
    the seeds name a failure or a call, and its index follows the source."""
    with open(os.path.join(HERE, "card_responses.cpp")) as f:
        source = f.read()
    start = source.index(name + "[] = {") + len(name) + len("[] = {")
    body = source[start:source.index("};", start)]
    return [entry.strip() for entry in body.split(",") if entry.strip()]


FAILURES = table("kFailures")
CALLS = [entry.split("::")[-1] for entry in table("kCalls")]
REMOVED_CARD = FAILURES.index("SCARD_W_REMOVED_CARD")
CALL_CONNECT, CALL_DISCONNECT = CALLS.index("Connect"), CALLS.index("Disconnect")


def answer(data):
    data = bytes(data)
    return bytes([ANSWER, 0, len(data) >> 8, len(data) & 0xFF]) + data


def failure(index):
    return bytes([ANSWER, index + 1, 0, 0])


def record(balance, reference=0):
    r = bytearray([0xA5] * 25)
    r[5:8] = balance.to_bytes(3, "big")
    r[8:14] = reference.to_bytes(6, "big")
    return bytes(r) + b"\x90\x00"


def inquiry(balance, reference=0):
    return answer([0x61, 0x19]) + answer(record(balance, reference))


def press(op, amount=None):
    return bytes([op]) + (amount.to_bytes(3, "big") if amount is not None else b"")


def connect(balance=5000):
    return inquiry(balance) + press(CONNECT)


def debit(amount, status, after):
    return answer(status) + inquiry(after) + press(DEBIT, amount)


def credit(amount, status, reference, after):
    return inquiry(9999, reference) + answer(status) + inquiry(after, reference) + press(CREDIT, amount)


CARD = {
    "connect_debit_credit": connect() + debit(1000, [0x90, 0x00], 4000)
    + credit(250, [0x90, 0x00], 0x41, 4250) + press(EXIT),
    "debit_refused": connect() + debit(9000, [0x6B, 0x00], 5000) + debit(1, [0x6A, 0x82], 5000)
    + debit(1, [0x6F, 0x00], 5000),
    "credit_refused": connect() + credit(1, [0x63, 0x00], 1, 5000) + credit(1, [0x69, 0x83], 1, 5000)
    + credit(1, [0x6A, 0x82], 1, 5000) + credit(1, [0x6F, 0x00], 0xFFFFFFFFFFFF, 5000)
    + credit(1, [0x6B, 0x00], 2, 5000) + credit(1, [0x69, 0x82], 3, 5000),
    "answers_empty": answer([]) * 2 + press(CONNECT) + answer([]) * 3 + press(DEBIT, 5)
    + answer([]) * 5 + press(CREDIT, 5),
    "answers_one_byte": answer([0x61]) + answer([0x90]) + press(CONNECT) + answer([0x6B]) * 3
    + press(DEBIT, 1) + answer([0x69]) * 5 + press(CREDIT, 1),
    "record_short": answer([0x61, 0x19]) + answer([0, 0, 0, 0, 0, 0x01, 0x90, 0x00]) + press(CONNECT)
    + answer([0x90, 0x00]) + answer([0x61, 0x19]) + answer([0x90, 0x00]) + press(DEBIT, 2),
    "fetch_longer_than_asked": answer([0x61, 0x19]) + answer(record(5000) + b"\x00") + press(CONNECT),
    "answer_258_bytes": answer([0x61] + [0x19] * 257) + press(CONNECT),
    "overlong_cut_to_fit": bytes([OVERLONG, 2]) + connect() + answer([0x90, 0x00, 0x55])
    + press(DEBIT, 3),
    "transmit_fails": connect() + failure(REMOVED_CARD) + press(DEBIT, 10),
    "connect_fails": bytes([FAIL, CALL_CONNECT, 2, 0]) + connect(),
    "exit_fails": connect() + bytes([FAIL, CALL_DISCONNECT, 1, 0]) + press(EXIT),
    "debit_before_connect": press(DEBIT, 100) + connect(),
}

KEY = {
    "good": b"0123456789ABCDEF\n",
    "good_then_text": b"  \t89ABCDEF01234567 the demo key\nsecond line\n",
    "crlf": b"FEDCBA9876543210\r\n",
    "lower_case": b"0123456789abcdef\n",
    "short": b"0123\n",
    "long_word": b"0123456789ABCDEF0123456789ABCDEF\n",
    "empty": b"",
    "blank": b"\n \t\r\n\v\f",
    "zero_bytes": b"0123\x00567\x0089ABCDEF\n",
    "high_bytes": b"\xff\xfe0123456789ABC\x80\n",
}


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write(os.path.join(HERE, "corpus", "card_responses"), CARD)
write(os.path.join(HERE, "corpus", "key_file"), KEY)

#!/usr/bin/env python3
"""Writes pi_digits.txt: the first DIGITS digits of Pi from the leading 3, no point, by
Machin's formula in decimal arithmetic, independently of the spigot under test."""
from decimal import Decimal, getcontext
from pathlib import Path

DIGITS = 5100
GUARD = 20


def arctan_inverse(x: int) -> Decimal:
    """arctan(1/x) by its Taylor series."""
    x2 = x * x
    term = Decimal(1) / x
    total = term
    k = 1
    eps = Decimal(10) ** -(DIGITS + GUARD)
    while abs(term) > eps:
        term = -term / x2
        total += term / (2 * k + 1)
        k += 1
    return total


def main() -> None:
    getcontext().prec = DIGITS + GUARD
    pi = 16 * arctan_inverse(5) - 4 * arctan_inverse(239)
    digits = str(pi).replace(".", "")[:DIGITS]
    # Published landmarks: the first 50 decimals and the six nines from decimal 762 on.
    assert digits.startswith("314159265358979323846264338327950288419716939937510")
    assert digits[762:768] == "999999"
    Path(__file__).with_name("pi_digits.txt").write_text(digits + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seed corpus of superimpose_fuzz.cpp: one input per path of the
engine, named after it. Layout (little-endian), as the fuzz target reads it:
  per picture, base then overlay: shape, depth index, block mode, shortBy
  (one byte each), width, height, extra (32 bits each);
  then x, y (32 bits), position mode, switch modes (bytes), raw switch
  (16 bits), key1, key2 (blue, green, red, reserved); then one byte per
  pixel choosing its colour."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DEPTH_24, DEPTH_8 = 0, 3
KEY1, KEY2 = (0xF0, 0xA0, 0x30, 0), (0x00, 0x00, 0x00, 0)


def picture(width, height, shape=0, depth=DEPTH_24, block=0, short_by=0, extra=0):
    return struct.pack("<BBBBIII", shape, depth, block, short_by, width & 0xFFFFFFFF,
                       height & 0xFFFFFFFF, extra)


def call(base, overlay, x=0, y=0, position=0, switches=0, raw_switch=0,
         key1=KEY1, key2=KEY2, pixels=400, seed=1):
    rng = random.Random(seed)
    head = base + overlay + struct.pack("<IIBBH", x & 0xFFFFFFFF, y & 0xFFFFFFFF, position,
                                        switches, raw_switch)
    return head + bytes(key1) + bytes(key2) + bytes(rng.randrange(256) for _ in range(pixels))


SWITCH_OFF, SWITCH_ON, SWITCH_TWO = 0, 3, 6   # values of the 3-bit switch modes
RAW_POSITION_X, RAW_POSITION_Y = 1, 2
RAW_SIZES, READ_ONLY, SIZE_IMAGE_ZERO = 0x01, 0x40, 0x10
KEY1_RESERVED = 4

base, overlay = picture(20, 10), picture(7, 5)
SEEDS = {
    "plain_inside": call(base, overlay, 3, 2),
    "plain_origin": call(base, overlay),
    "key1_on": call(base, overlay, 3, 2, switches=SWITCH_ON),
    "key2_on": call(base, overlay, 3, 2, switches=SWITCH_ON << 3),
    "both_keys": call(base, overlay, 3, 2, switches=SWITCH_ON | SWITCH_ON << 3),
    "same_colour_key2_only": call(base, overlay, 3, 2, switches=SWITCH_ON << 3, key2=KEY1),
    "larger_on_all_sides": call(picture(10, 8), picture(30, 20), -5, -4, switches=SWITCH_ON),
    "one_column_right": call(base, overlay, 19, 0),
    "one_row_top": call(base, overlay, 0, -4),
    "touching_right": call(base, overlay, 20, 0),
    "far_left": call(base, overlay, -0x80000000, 0, position=RAW_POSITION_X),
    "far_below": call(base, overlay, 0, 0x7FFFFFFF, position=RAW_POSITION_Y),
    "base_8_bit": call(picture(8, 4, depth=DEPTH_8), overlay),
    "overlay_8_bit": call(base, picture(8, 4, depth=DEPTH_8)),
    "base_one_byte_short": call(picture(20, 10, block=4), overlay),
    "overlay_header_only": call(base, picture(7, 5, block=5)),
    "base_header_cut": call(picture(20, 10, block=6, short_by=20), overlay),
    "null_overlay": call(base, picture(7, 5, block=0xF7)),
    "overlay_read_only": call(base, picture(7, 5, shape=READ_ONLY)),
    "base_image_size_wraps": call(picture(0x40000000, 4, shape=RAW_SIZES), overlay),
    "switch_two": call(base, overlay, switches=SWITCH_TWO),
    "key1_reserved": call(base, overlay, position=KEY1_RESERVED, key1=(1, 2, 3, 1)),
    "wide_keyed_rows": call(picture(69, 3), picture(66, 3), 1, 0, switches=SWITCH_ON | SWITCH_ON << 3,
                            pixels=2000, seed=2),
    "size_image_zero": call(picture(20, 10, shape=SIZE_IMAGE_ZERO), overlay),
    "negative_height": call(picture(20, -1), overlay),
    "overlay_width_zero": call(base, picture(0, 5)),
}

if __name__ == "__main__":
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)

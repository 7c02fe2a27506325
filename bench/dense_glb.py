#!/usr/bin/env python3
"""Writes a dense animated glTF binary for timing mode13-tool import.

A torus of U x V quads (2 U V triangles: 159,200 by default), stretched to
stand tall, on a node that sways about its up axis over two seconds, so
that each frame drawn poses it differently.

    bench/dense_glb.py OUT.glb [U V]
"""
import json
import math
import struct
import sys


def main():
    out = sys.argv[1]
    u_count = int(sys.argv[2]) if len(sys.argv) > 2 else 398
    v_count = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    positions = []
    for i in range(u_count):
        a = 2 * math.pi * i / u_count
        for j in range(v_count):
            b = 2 * math.pi * j / v_count
            r = 1.0 + 0.35 * math.cos(b)
            positions += [r * math.cos(a) * 0.6, 2.0 * math.sin(a) + 2.2, 0.35 * math.sin(b) + 0.3 * r * math.sin(a)]
    indices = []
    for i in range(u_count):
        for j in range(v_count):
            p = i * v_count + j
            q = ((i + 1) % u_count) * v_count + j
            p1 = i * v_count + (j + 1) % v_count
            q1 = ((i + 1) % u_count) * v_count + (j + 1) % v_count
            indices += [p, q, q1, p, q1, p1]
    times = [0.0, 0.5, 1.0, 1.5, 2.0]
    angles = [0.0, 0.6, 0.0, -0.6, 0.0]
    rotations = []
    for t in angles:
        rotations += [0.0, math.sin(t / 2), 0.0, math.cos(t / 2)]

    blobs = [struct.pack('<%df' % len(positions), *positions), struct.pack('<%dI' % len(indices), *indices),
             struct.pack('<%df' % len(times), *times), struct.pack('<%df' % len(rotations), *rotations)]
    views, offset = [], 0
    for blob in blobs:
        views.append({'buffer': 0, 'byteOffset': offset, 'byteLength': len(blob)})
        offset += (len(blob) + 3) // 4 * 4
    binary = b''.join(blob + b'\0' * ((4 - len(blob) % 4) % 4) for blob in blobs)
    xs, ys, zs = positions[0::3], positions[1::3], positions[2::3]
    gltf = {
        'asset': {'version': '2.0'},
        'scene': 0,
        'scenes': [{'nodes': [0]}],
        'nodes': [{'name': 'figure', 'mesh': 0}],
        'meshes': [{'primitives': [{'attributes': {'POSITION': 0}, 'indices': 1}]}],
        'accessors': [
            {'bufferView': 0, 'componentType': 5126, 'count': len(positions) // 3, 'type': 'VEC3',
             'min': [min(xs), min(ys), min(zs)], 'max': [max(xs), max(ys), max(zs)]},
            {'bufferView': 1, 'componentType': 5125, 'count': len(indices), 'type': 'SCALAR'},
            {'bufferView': 2, 'componentType': 5126, 'count': len(times), 'type': 'SCALAR',
             'min': [times[0]], 'max': [times[-1]]},
            {'bufferView': 3, 'componentType': 5126, 'count': len(times), 'type': 'VEC4'},
        ],
        'animations': [{'name': 'sway', 'samplers': [{'input': 2, 'output': 3, 'interpolation': 'LINEAR'}],
                        'channels': [{'sampler': 0, 'target': {'node': 0, 'path': 'rotation'}}]}],
        'bufferViews': views,
        'buffers': [{'byteLength': len(binary)}],
    }
    text = json.dumps(gltf).encode()
    text += b' ' * ((4 - len(text) % 4) % 4)
    with open(out, 'wb') as f:
        f.write(struct.pack('<III', 0x46546C67, 2, 12 + 8 + len(text) + 8 + len(binary)))
        f.write(struct.pack('<II', len(text), 0x4E4F534A) + text)
        f.write(struct.pack('<II', len(binary), 0x004E4942) + binary)


if __name__ == '__main__':
    main()

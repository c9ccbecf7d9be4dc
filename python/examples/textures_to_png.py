"""Converts a folder of PVR textures to PNG on a Dask cluster, one task a
texture, for collections larger than one machine: each worker reads its
texture, decodes it with kestrane (an index texture through the palette
beside it, NAME.pvp, as kestrane-convert takes it) and writes NAME.png (a
new file renamed over any old one). A texture that cannot be decoded is
reported with the library's reason and the rest still convert.

    python3 textures_to_png.py SOURCE DESTINATION [--workers N | --scheduler ADDRESS]

Without --scheduler a LocalCluster of N worker processes (default 2) runs
on this machine; with it, the workers of that cluster do the work, and
SOURCE and DESTINATION must be folders they all see (a shared file system).
Each worker needs kestrane (and libkestrane.so.1) installed.
"""

import argparse
import os
import sys
import tempfile


def convert_one(source, destination):
    """(source, None) when source became the PNG destination, else
    (source, the reason)."""
    import kestrane
    from PIL import Image

    try:
        image = kestrane.decode(source)
    except OSError as e:  # kestrane.Error is one too
        return source, str(e)
    picture = Image.frombuffer("RGBA", (image.width, image.height), image, "raw", "RGBA", 0, 1)
    handle, temporary = tempfile.mkstemp(dir=os.path.dirname(destination) or ".", suffix=".png")
    try:
        with os.fdopen(handle, "wb") as f:
            picture.save(f, "PNG")
        os.replace(temporary, destination)
    except BaseException:
        os.unlink(temporary)
        raise
    return source, None


def textures_in(folder):
    """The *.pvr files of folder (any letter case), by name."""
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if n.lower().endswith(".pvr") and os.path.isfile(os.path.join(folder, n)))


def convert_folder(client, source, destination):
    """Converts every texture of source into destination through client's
    workers; returns {texture path: None or the reason it failed}."""
    os.makedirs(destination, exist_ok=True)
    sources = textures_in(source)
    outputs = [os.path.join(destination, os.path.splitext(os.path.basename(s))[0] + ".png")
               for s in sources]
    futures = client.map(convert_one, sources, outputs, pure=False)
    return dict(client.gather(futures))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("destination")
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--scheduler")
    args = parser.parse_args(argv)
    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers, processes=True, threads_per_worker=1,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        results = convert_folder(client, args.source, args.destination)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    failed = {s: r for s, r in results.items() if r is not None}
    for source, reason in failed.items():
        print("textures_to_png: %s: %s" % (source, reason), file=sys.stderr)
    print("%d converted, %d failed" % (len(results) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#pragma once

#include <QString>
#include <QtGlobal>

// For a test that needs a folder the disk will not take writes into: a
// small file system that fills up, or a folder mounted read-only. Root
// ignores file permission bits, so only a mount makes such a folder; the
// test runs again in a private mount namespace, where its mounts leave the
// machine's alone and end with it.
//
//   TEST(Suite, Name) {
//       if (!runsInPrivateMounts()) return; // the outer run ends here
//       ASSERT_TRUE(mountSmallDisk(folder, 256 * 1024, &error)) << error;
//       ...
//   }
//
// The outer run starts the test program again under `unshare --mount`, for
// this one test, and takes that run's outcome as its own: a failure there
// fails the test here (with that run's output), a skip there skips here.
// Where no namespace can be made (no unshare, not allowed), the test is
// skipped with the reason.
bool runsInPrivateMounts();

// Inside the private namespace only. A tmpfs of `bytes` on `folder`.
bool mountSmallDisk(const QString& folder, qint64 bytes, QString* error);
// `folder` read-only where it is (a read-only bind mount of itself);
// what it holds stays as it is.
bool mountReadOnly(const QString& folder, QString* error);
// `source` seen read-only at `target` as well (a read-only bind mount):
// what is written in `source` shows at `target`.
bool bindReadOnly(const QString& source, const QString& target, QString* error);
// Fills the file system `folder` is on to its last byte, with a file of
// zeros in it.
bool fillUp(const QString& folder, QString* error);
// Takes the last mount on `folder` away again.
bool unmount(const QString& folder, QString* error);

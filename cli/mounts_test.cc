/*
 * Checks mount-table parsing, the verdict on locks and the choice of mount against fixed text, so
 * the results don't depend on the machine running the tests. The first test sends single lines
 * through the parser and on to the verdict, then tries lines that must be refused. The second
 * looks up paths in a small table where mounts nest, hide each other and share the beginning of a
 * name.
 */
#include "cli/mounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brightpost::cli {
namespace {

// Lines as the kernel writes them, each with what the suite's locks are worth there.
TEST(Mounts, LocksTrustedOrNotByFileSystemAndOptions) {
  struct Case {
    const char* line;
    const char* mountPoint;
    const char* untrusted;  // "" when the locks hold
  };
  // One line carries both nolock and local_lock=all and expects the nolock phrase, which fixes the
  // order of the checks in UntrustedLocks. The line with local_lock=flock must pass, unlike
  // "posix" and "all".
  const std::vector<Case> cases = {
      {"29 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard", "/", ""},
      {"61 29 0:52 / /srv/lists rw,relatime shared:30 - nfs4 fs:/export rw,vers=4.2,rsize=1048576,"
       "hard,proto=tcp,sec=sys,local_lock=none,addr=10.0.0.2",
       "/srv/lists", ""},
      {"61 29 0:52 / /srv/lists rw,relatime - nfs4 fs:/export rw,vers=4.1,local_lock=flock",
       "/srv/lists", ""},
      {"61 29 0:52 / /srv/lists rw,relatime - nfs4 fs:/export rw,vers=4.1,local_lock=all",
       "/srv/lists", "an NFS mount with local_lock=all"},
      {"61 29 0:52 / /srv/lists rw - nfs fs:/export rw,vers=3,nolock,local_lock=all", "/srv/lists",
       "an NFS mount with nolock"},
      {"61 29 0:52 / /srv/lists rw - nfs fs:/export rw,vers=3,local_lock=posix", "/srv/lists",
       "an NFS mount with local_lock=posix"},
      {"70 29 0:60 / /mnt/office rw,relatime - cifs //nas/lists rw,vers=3.1.1,cache=strict,"
       "uid=0,forceuid,noperm",
       "/mnt/office", ""},
      {"70 29 0:60 / /mnt/office rw,relatime - cifs //nas/lists rw,vers=3.0,nobrl,soft",
       "/mnt/office", "an SMB mount with nobrl"},
      {"80 29 0:70 / /home/ann/remote rw,nosuid,nodev,relatime - fuse.sshfs ann@host:/lists "
       "rw,user_id=1000,group_id=1000",
       "/home/ann/remote", "a FUSE mount (fuse.sshfs)"},
      {"81 29 0:71 / /mnt/vm rw - 9p share rw,trans=virtio", "/mnt/vm", "a 9p mount"},
      // A blank in the mount point is written \040; optional fields before the "-".
      {"90 29 0:80 / /mnt/my\\040lists rw shared:5 master:2 - tmpfs tmpfs rw,size=100k",
       "/mnt/my lists", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto entry = ParseMountLine(c.line);
    // ASSERT leaves the test at once, so an empty optional is never dereferenced below; the EXPECT
    // checks let the other cases go on.
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->mountPoint, c.mountPoint);
    EXPECT_EQ(UntrustedLocks(*entry), c.untrusted);
  }
  // The first has no fields, the second stops at six with no dash, and the third names a type but
  // no source after the dash.
  for (const char* bad : {"", "29 1 254:1 / / rw", "29 1 254:1 / / rw - ext4"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseMountLine(bad).has_value());
  }
}

// The mount that holds a folder: the deepest mount point above it, the last of several
// mounted on one place (it hides the others).
TEST(Mounts, TheMountHoldingAFolder) {
  // Two mounts share /srv/lists, and the later one, cifs, must win. /srv2 begins like /srv but
  // isn't below it.
  const std::string table =
      "29 1 254:1 / / rw - ext4 /dev/vda rw\n"
      "61 29 0:52 / /srv rw - nfs4 fs:/ rw,vers=4.2,local_lock=none\n"
      "62 61 0:53 / /srv/lists rw - fuse.sshfs a@b:/ rw\n"
      "63 61 0:54 / /srv/lists rw - cifs //nas/x rw,nobrl\n"
      "64 29 0:55 / /srv2 rw - 9p x rw\n";
  struct Case {
    const char* path;
    const char* mountPoint;
    const char* type;
  };
  // "/srv2x" starts with the text of both /srv and /srv2, yet no slash follows either, so it falls
  // back to the root mount.
  for (const Case& c : std::vector<Case>{{"/home/ann", "/", "ext4"},
                                         {"/srv", "/srv", "nfs4"},
                                         {"/srv/other/a", "/srv", "nfs4"},
                                         {"/srv/lists", "/srv/lists", "cifs"},
                                         {"/srv/lists/x/y", "/srv/lists", "cifs"},
                                         {"/srv2x", "/", "ext4"},
                                         {"/srv2/z", "/srv2", "9p"}}) {
    SCOPED_TRACE(c.path);
    const auto mount = MountHolding(table, c.path);
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->mountPoint, c.mountPoint);
    EXPECT_EQ(mount->type, c.type);
  }
  // An empty table still splits into one empty line, which the parser refuses, so no mount is
  // found.
  EXPECT_FALSE(MountHolding("", "/home").has_value());
}

}  // namespace
}  // namespace brightpost::cli

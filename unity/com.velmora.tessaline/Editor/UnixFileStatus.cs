using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Velmora.Tessaline
{
    // The type, mode and owner of a path, without following a symbolic link in its
    // last part: what the proof folder's check needs and .NET does not tell. Read with
    // calls whose arguments are all fixed (no variadic function, whose arguments Apple
    // arm64 passes differently), into a buffer read at the offsets each system's
    // structure has: Linux statx (one layout on every architecture; glibc 2.28 and
    // later), else __lxstat with the x86_64 layout (older glibc, where the Unity editor
    // runs on x86_64 only); macOS lstat with 64-bit inodes (lstat$INODE64 on x86_64,
    // lstat on arm64). The macOS path is not exercised by the tests here. Not for Windows.
    internal struct UnixFileStatus
    {
        private const uint k_TypeMask = 0xF000, k_Directory = 0x4000, k_Regular = 0x8000, k_Link = 0xA000;
        private const int k_NoSuchFile = 2;  // ENOENT, the same on Linux and macOS

        public uint Mode;   // type and permission bits, as st_mode
        public uint Owner;  // the owner's user id

        public bool IsDirectory { get { return (Mode & k_TypeMask) == k_Directory; } }
        public bool IsRegularFile { get { return (Mode & k_TypeMask) == k_Regular; } }
        public bool IsSymbolicLink { get { return (Mode & k_TypeMask) == k_Link; } }
        public uint Permissions { get { return Mode & 0xFFF; } }

        // The status of `path`, or null when nothing is there; IOException when it
        // cannot be read.
        public static UnixFileStatus? Of(string path)
        {
            return Of(path, true);
        }

        // `withStatx` false takes the older glibc's call, so that the tests reach it too.
        internal static UnixFileStatus? Of(string path, bool withStatx)
        {
            var buffer = new byte[512];
            int result;
            int modeAt, ownerAt;
            try
            {
                if (UserFolder.Current() == UserFolder.Os.MacOS)
                {
                    result = RuntimeInformation.ProcessArchitecture == Architecture.Arm64
                        ? lstat_arm64(path, buffer) : lstat_x64(path, buffer);
                    modeAt = 4; ownerAt = 16;
                }
                else
                {
                    result = LinuxStatus(path, buffer, withStatx, out modeAt, out ownerAt);
                }
            }
            catch (Exception e) when (e is DllNotFoundException || e is EntryPointNotFoundException)
            {
                throw new IOException("cannot examine " + path + ": " + e.Message);
            }
            if (result != 0)
            {
                int errno = Marshal.GetLastWin32Error();
                if (errno == k_NoSuchFile) return null;
                throw new IOException("cannot examine " + path + " (errno " + errno + ")");
            }
            return new UnixFileStatus
            {
                Mode = BitConverter.ToUInt16(buffer, modeAt),  // 16 bits in both structures
                Owner = BitConverter.ToUInt32(buffer, ownerAt),
            };
        }

        private static int LinuxStatus(string path, byte[] buffer, bool withStatx, out int modeAt, out int ownerAt)
        {
            if (withStatx)
            {
                try
                {
                    const int atCurrentFolder = -100, noFollow = 0x100;
                    const uint typeModeOwner = 0x1 | 0x2 | 0x8;  // STATX_TYPE | STATX_MODE | STATX_UID
                    modeAt = 28;
                    ownerAt = 20;
                    return statx(atCurrentFolder, path, noFollow, typeModeOwner, buffer);
                }
                catch (EntryPointNotFoundException)
                {
                    // glibc before 2.28: the older call below.
                }
            }
            const int statVersion = 1;  // _STAT_VER_LINUX on x86_64
            modeAt = 24;
            ownerAt = 28;
            return __lxstat(statVersion, path, buffer);
        }

        public static uint UserId()
        {
            return geteuid();
        }

        [DllImport("libc", SetLastError = true)]
        private static extern int statx(int dirfd, string path, int flags, uint mask, byte[] buffer);

        [DllImport("libc", SetLastError = true)]
        private static extern int __lxstat(int version, string path, byte[] buffer);

        [DllImport("libc", EntryPoint = "lstat", SetLastError = true)]
        private static extern int lstat_arm64(string path, byte[] buffer);

        [DllImport("libc", EntryPoint = "lstat$INODE64", SetLastError = true)]
        private static extern int lstat_x64(string path, byte[] buffer);

        [DllImport("libc")]
        private static extern uint geteuid();
    }
}

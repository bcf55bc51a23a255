// Reads a ZIP archive from standard input as Java's ZipInputStream reads
// one, as Android apps read a KMZ: front to back, each entry's sizes and
// CRC-32 from its data descriptor, which ZipInputStream checks against
// what it inflated. Writes the entries' texts to standard output, one after
// another, and their names to standard error, a line each; fails with
// ZipInputStream's exception when it cannot read an entry whole.
//
// Run as a single source file: java ZipStreamReader.java < archive.kmz

import java.io.BufferedInputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipInputStream;

public class ZipStreamReader {
  public static void main(String[] arguments) throws IOException {
    final OutputStream out = System.out;
    final byte[] buffer = new byte[1 << 16];
    try (ZipInputStream in = new ZipInputStream(new BufferedInputStream(System.in))) {
      for (ZipEntry entry; (entry = in.getNextEntry()) != null; ) {
        for (int read; (read = in.read(buffer)) > 0; ) out.write(buffer, 0, read);
        System.err.println(entry.getName());
      }
    }
    out.flush();
  }
}

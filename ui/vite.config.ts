import { gzipSync } from "node:zlib";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

/** A gzip copy of the script and the style sheet, which the backend sends to browsers that take it. */
const gzipCopies = (): Plugin => ({
  name: "gzip-copies",
  apply: "build",
  enforce: "post",
  generateBundle(_, bundle) {
    for (const [name, file] of Object.entries(bundle)) {
      if (!/\.(js|css)$/.test(name)) continue;
      const source = file.type === "chunk" ? file.code : file.source;
      this.emitFile({
        type: "asset",
        fileName: `${name}.gz`,
        source: gzipSync(source, { level: 9 }),
      });
    }
  },
});

// Exactly three files (index.html, one script, one style sheet) and the gzip copies of the
// last two; the backend embeds them.
export default defineConfig({
  plugins: [gzipCopies()],
  base: "./",
  build: {
    target: "es2022",
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: false,
    // One bundle by design: the editor and the terminal make it large.
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "app.js",
        assetFileNames: "app.[ext]",
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});

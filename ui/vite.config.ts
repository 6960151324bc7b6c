import { defineConfig } from "vitest/config";

// Exactly three files: index.html, one script, one style sheet; the backend embeds them.
export default defineConfig({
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

/// <reference types="vitest/config" />
import { defineConfig } from 'vite';

// The build output is embedded into norvex-setup, so every file becomes its own
// table row: nothing is inlined into the script as a data URL.
export default defineConfig({
  base: '/',
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    assetsInlineLimit: 0,
    sourcemap: false,
    target: 'es2020',
  },
  test: {
    root: '../..',
    include: ['tests/web/**/*.test.ts'],
    environment: 'node',
  },
});

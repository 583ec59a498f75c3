import { defineConfig } from 'vitest/config';

// End-to-end tests drive Debian's chromium against a real `brimlet --headless`; they run one file at a
// time with generous limits because each starts its own engine and browser.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});

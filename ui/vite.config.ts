import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  // Relative asset URLs: the engine serves dist/ from "/", and the page must not depend on a base path.
  base: './',
  plugins: [react()],
  // The device templates live in the repository's templates/ folder, shared with the engine.
  server: { fs: { allow: ['..'] } },
  build: { outDir: 'dist', emptyOutDir: true, chunkSizeWarningLimit: 1024 },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});

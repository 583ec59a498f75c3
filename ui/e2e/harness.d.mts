import type { BrowserContext, Page } from 'playwright-core';

export const CHROMIUM: string;
export const CHROMIUM_FLAGS: string[];
export const artifactsDir: string;
export function engineBin(): string;
export function tempDir(prefix: string): string;
export interface Engine {
  url: string;
  base: string;
  token: string;
  /** The engine's process id (absent for an engine the caller did not start). */
  pid?: number;
  stop(): Promise<void>;
  /** The next line the engine prints on standard output after its address line. */
  nextLine(): Promise<string>;
}
export function startEngine(opts: {
  dataDir: string;
  bin?: string;
  timeoutMs?: number;
  listen?: string;
  args?: string[];
  env?: Record<string, string>;
}): Promise<Engine>;
export function api(engine: Engine, cmd: string, body?: unknown): Promise<unknown>;
export function freePort(): Promise<number>;
export function startSlowLink(targetPort: number, delayMs: number): Promise<{ port: number; close(): Promise<void> }>;
export function startScriptedDevice(
  answer: (start: number, count: number) => number[] | number | null,
): Promise<{ port: number; close(): Promise<void> }>;
export function startSlave(engine: Engine, registerCount?: number): Promise<number>;
export function launchBrowser(opts?: { width?: number; height?: number; colorScheme?: 'dark' | 'light' }): Promise<{
  context: BrowserContext;
  page: Page;
  pageErrors: string[];
  close(): Promise<void>;
}>;
export type Browser = Awaited<ReturnType<typeof launchBrowser>>;
export function openApp(engine: Engine, prepare?: (page: Page) => Promise<void>): Promise<Browser>;
export function closeBrowser(browser: Browser | undefined): Promise<string[]>;
export function float32Words(value: number): [number, number];

import { defineConfig } from '@playwright/test'

// Browser tests drive Debian's chromium against the built page; no browser is
// ever downloaded.
const out = process.env.KESTRIN_E2E_OUT ?? 'test-results'
// As many chromium workers as the CTest processors the test declares (KESTRIN_WORKERS,
// set by the build), under CI and outside alike; 2 when run by hand.
const workers = Number(process.env.KESTRIN_WORKERS) || 2

export default defineConfig({
  testDir: 'e2e',
  outputDir: out,
  fullyParallel: true,
  workers,
  timeout: 120_000,
  expect: { timeout: 20_000 },
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    viewport: { width: 800, height: 600 },
    launchOptions: {
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    },
  },
})

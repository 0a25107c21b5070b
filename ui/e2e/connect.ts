// Connecting a device through the device list.
import type { Page } from '@playwright/test'
import type { FakeShell } from '../tests/support/fake'
import { answerDialog, called, expect, settleOverlays } from './fixture'
import { DEVICE_SCRIPTS, ENTRIES } from './records'

export type Kind = keyof typeof DEVICE_SCRIPTS

/** Scripts one listed device of the kind and its answers (overridable). */
export function scriptDevice(shell: FakeShell, kind: Kind, overrides: Record<string, unknown> = {}): void {
  shell.onAll({ device_list: [ENTRIES[kind]], connect_device: true, ...DEVICE_SCRIPTS[kind], ...overrides })
}

/** Opens the page and connects the listed device, in developer mode when asked. */
export async function connectFromList(page: Page, shell: FakeShell, open: () => Promise<void>, developer = false) {
  await open()
  await page.locator('[data-test=device]').first().waitFor()
  if (developer) {
    await page.locator('[data-test=developer]').click()
    await answerDialog(page, 'Confirm')
  } else {
    await page.locator('[data-test=connect]').click()
  }
  await called(shell, 'connect_device')
  await settleOverlays(page)
}

/** The commands called from the connection on. */
export function afterConnect(shell: FakeShell): string[] {
  const cmds = shell.commands()
  return cmds.slice(cmds.indexOf('connect_device'))
}

export { expect }

// Keypad settings changed on the page, synced, and found in the reports the keypad received.
import type { Page } from '@playwright/test'
import { test, expect, pill, plugAndConnect, headerButton, setNumber } from './fixture'
import { ID, packets, records, requestIds } from './wire.mjs'

type Record4k = { ks: Array<{ pp: number; rp: number; dz: number; kd: number[] }>; jet: number }
type Light3k = { c: number[]; km: number; mb: number; st: number }

async function selectKey(page: Page, key: number): Promise<void> {
  const cap = page.locator(`.key-cap[data-key="${key}"]`)
  await cap.click()
  await expect(cap).toHaveAttribute('data-selected', 'true')
}

test("a 4-key keypad's actuation changed: Sync sends and saves it", async ({ page, harness, open }) => {
  await open()
  await plugAndConnect(page, harness, '4k')
  await harness.wire('a')

  await selectKey(page, 1)
  await setNumber(page, 'press_percentage', 42)
  await setNumber(page, 'release_percentage', 37)
  await headerButton(page, 'Sync').click()
  await expect(pill(page)).toHaveText('Configuration synchronized successfully')

  const sent = packets(await harness.wire('a'))
  expect(requestIds(sent)).toEqual([ID.SetKeyConfig, ID.SetLightConfig, ID.SaveKeyConfig, ID.SaveLightConfig])
  const [key] = records(sent, ID.SetKeyConfig) as Record4k[]
  expect(key.ks[1]).toMatchObject({ pp: 42, rp: 37 })
  // The other keys and the debounce time went back as they came (default records).
  expect(key.ks[0]).toEqual({ pp: 8, rp: 8, dz: 15, kd: [29, 0, 0, 0, 0, 0] })
  expect(key.jet).toBe(120)
})

test("a 3-key keypad's lighting changed: Sync sends and saves it", async ({ page, harness, open }) => {
  await open()
  await plugAndConnect(page, harness, '3k')
  await harness.wire('a')

  await setNumber(page, 'max_brightness', 60)
  await page.locator('[data-field="enable_light"]').click()
  await page.locator('.n-base-select-option', { hasText: /^On$/ }).click()
  await setNumber(page, 'sleep_time', 600)
  await headerButton(page, 'Sync').click()
  await expect(pill(page)).toHaveText('Configuration synchronized successfully')

  const sent = packets(await harness.wire('a'))
  expect(requestIds(sent)).toEqual([ID.SetKeyConfig, ID.SetLightConfig, ID.SaveKeyConfig, ID.SaveLightConfig])
  const [light] = records(sent, ID.SetLightConfig) as Light3k[]
  // Page brightness is twice the device value; lighting on is the Solid mode (3).
  expect(light).toMatchObject({ mb: 30, km: 3, st: 600 })
  expect(light.c).toHaveLength(3)
})

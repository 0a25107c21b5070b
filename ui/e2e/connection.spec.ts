import { deferred } from '../tests/support/fake'
import { test, expect, called, count, pill } from './fixture'
import { afterConnect, connectFromList, scriptDevice } from './connect'
import { DEVICE_SCRIPTS, ENTRIES, status } from './records'

const DEFAULTS_4K = [
  'get_default_key_config_4k',
  'set_key_config_4k',
  'save_key_config_4k',
  'get_default_light_config_4k',
  'set_light_config_4k',
  'save_light_config_4k',
]
const DEFAULTS_3K = DEFAULTS_4K.map((c) => c.replace('4k', '3k'))
const CASES = [
  {
    kind: '4k',
    developer: false,
    status: 'get_device_status_4k',
    order: [
      'connect_device',
      'get_device_info_4k',
      'get_device_status_4k',
      ...DEFAULTS_4K,
      'get_key_config_4k',
      'get_light_config_4k',
    ],
    size: [800, 600],
  },
  {
    kind: '4k',
    developer: true,
    status: 'get_device_status_4k',
    order: ['connect_device', 'get_device_info_4k', 'get_device_status_4k', ...DEFAULTS_4K, 'get_raw_config_4k'],
    size: [800, 600],
  },
  {
    kind: '3k',
    developer: false,
    status: 'get_device_status_3k',
    order: [
      'connect_device',
      'get_device_info_3k',
      'get_device_status_3k',
      ...DEFAULTS_3K,
      'get_key_config_3k',
      'get_light_config_3k',
    ],
    size: [800, 600],
  },
  {
    kind: '3k',
    developer: true,
    status: 'get_device_status_3k',
    order: ['connect_device', 'get_device_info_3k', 'get_device_status_3k', ...DEFAULTS_3K, 'get_raw_config_3k'],
    size: [800, 600],
  },
  {
    kind: 'kb',
    developer: false,
    status: 'get_device_status_kb',
    order: [
      'connect_device',
      'get_device_info_kb',
      'get_device_status_kb',
      'get_default_key_config_kb',
      'set_key_config_kb',
      'save_key_config_kb',
      'get_key_config_kb',
    ],
    size: [1200, 750],
  },
  {
    kind: 'kb',
    developer: true,
    status: 'get_device_status_kb',
    order: [
      'connect_device',
      'get_device_info_kb',
      'get_device_status_kb',
      'get_default_key_config_kb',
      'set_key_config_kb',
      'save_key_config_kb',
      'get_raw_config_kb',
    ],
    size: [800, 600],
  },
] as const

for (const c of CASES) {
  test(`connect ${c.kind}${c.developer ? ' in developer mode' : ''} with no stored configuration`, async ({
    page,
    shell,
    open,
  }) => {
    scriptDevice(shell, c.kind, { [c.status]: status(false, c.kind === 'kb' ? null : false) })
    await connectFromList(page, shell, open, c.developer)
    const version = DEVICE_SCRIPTS[c.kind][
      `get_device_info_${c.kind}` as keyof (typeof DEVICE_SCRIPTS)[typeof c.kind]
    ] as { version: string }
    await expect(pill(page)).toHaveText(`Device connected, firmware version: ${version.version}`)
    expect(afterConnect(shell)).toEqual(c.order)
    expect(shell.argsOf('connect_device')).toEqual([{ deviceInfo: ENTRIES[c.kind] }])
    const setKey = `set_key_config_${c.kind}`
    expect(shell.argsOf(setKey)).toEqual([
      { config: DEVICE_SCRIPTS[c.kind][`get_default_key_config_${c.kind}` as never] },
    ])
    expect([shell.window.width, shell.window.height]).toEqual(c.size)
    if (c.developer)
      await expect(page.locator('[data-test=raw-config] textarea')).toHaveValue(
        DEVICE_SCRIPTS[c.kind][`get_raw_config_${c.kind}` as never],
      )
    else
      await expect(
        page.locator(`[data-view=${{ '4k': 'Settings4k', '3k': 'Settings3k', kb: 'KeyboardPage' }[c.kind]}]`),
      ).toBeAttached()
  })
}

test('a firmware version mismatch shows the notice; developer mode does not compare', async ({ page, shell, open }) => {
  scriptDevice(shell, '4k', { get_device_info_4k: { name: 'Kestrin', version: '0.0.9' } })
  await connectFromList(page, shell, open)
  await expect(pill(page)).toHaveText('Device version 0.0.9 does not match this program, please update the firmware')
  await expect(page.locator('[data-test=firmware-notice]')).toBeVisible()
  // Both links go to the maker's site that the build was configured with.
  const site = process.env.KESTRIN_MAKER_SITE ?? 'https://www.kestrin.example'
  await expect(page.locator('[data-test=download-link]')).toHaveAttribute('href', `${site}/download`)
  await expect(page.locator('[data-test=firmware-notice] a').nth(1)).toHaveAttribute(
    'href',
    `${site}/products/kestrin#firmware-update`,
  )
  expect(afterConnect(shell)).toEqual(['connect_device', 'get_device_info_4k'])
})

test('developer mode connects a mismatching version', async ({ page, shell, open }) => {
  scriptDevice(shell, '4k', { get_device_info_4k: { name: 'Kestrin', version: '0.0.9' } })
  await connectFromList(page, shell, open, true)
  await expect(pill(page)).toHaveText('Device connected, firmware version: 0.0.9')
})

for (const [name, err, editor, text] of [
  [
    'undecodable keyboard configuration',
    { type: 'kestrin', data: 'config_cbor_parse_failed' },
    true,
    'Unsupported configuration, possibly due to firmware mismatch',
  ],
  [
    'other failure',
    { type: 'kestrin', data: 'invalid_packet' },
    false,
    'Connection error, reason: Unknown packet format',
  ],
] as const) {
  test(`developer mode keyboard, raw read fails: ${name}`, async ({ page, shell, open }) => {
    scriptDevice(shell, 'kb', { get_raw_config_kb: () => Promise.reject(err) })
    await connectFromList(page, shell, open, true)
    if (editor) {
      await expect(page.locator('[data-test=raw-config] textarea')).toHaveValue(text)
      await expect(pill(page)).toHaveText('Device connected, firmware version: 0.1.2')
    } else {
      await expect(pill(page)).toHaveText(text)
      await expect(page.locator('[data-test=device]')).toBeVisible()
    }
  })
}

test('a refused connection', async ({ page, shell, open }) => {
  scriptDevice(shell, '4k', { connect_device: false })
  await connectFromList(page, shell, open)
  await expect(pill(page)).toHaveText('Connection error, reason: Device not found')
  expect(afterConnect(shell)).toEqual(['connect_device'])
})

test.describe('unplug watch', () => {
  for (const [name, list] of [
    ['device gone', []],
    ['same ids, another path', [{ ...ENTRIES.kb, path: [1, 2, 3] }]],
  ] as const) {
    test(name, async ({ page, shell, open }) => {
      scriptDevice(shell, 'kb')
      await connectFromList(page, shell, open)
      await expect(pill(page)).toHaveText('Device connected, firmware version: 0.1.2')
      expect([shell.window.width, shell.window.height]).toEqual([1200, 750])
      shell.onAll({ refresh_devices: true, device_list: list })
      await page.clock.runFor(1000)
      await expect(pill(page)).toHaveText('Connection error, reason: Device not connected')
      expect([shell.window.width, shell.window.height]).toEqual([800, 600])
      await expect(page.locator('[data-view=KeyboardPage]')).not.toBeAttached()
    })
  }
})

test('a device-list update during a list call is replayed when it ends', async ({ page, shell, open }) => {
  await open()
  await called(shell, 'device_list')
  const held = deferred<unknown>()
  shell.onAll({ refresh_devices: true, device_list: () => held.promise })
  await page.clock.runFor(1000)
  await called(shell, 'device_list', 2)
  await page.clock.runFor(1000)
  await called(shell, 'refresh_devices', 2)
  expect(count(shell, 'device_list')).toBe(2)
  shell.onAll({ refresh_devices: false, device_list: [ENTRIES['3k']] })
  held.resolve([])
  await called(shell, 'device_list', 3)
  await expect(page.locator('[data-test=device]')).toHaveCount(1)
})

test('the firmware notice clears when its device leaves the list', async ({ page, shell, open }) => {
  scriptDevice(shell, '4k', { get_device_info_4k: { name: 'Kestrin', version: '0.0.9' } })
  await connectFromList(page, shell, open)
  await expect(page.locator('[data-test=firmware-notice]')).toBeVisible()
  shell.onAll({ refresh_devices: true, device_list: [ENTRIES['3k']] })
  await page.clock.runFor(1000)
  await expect(page.locator('[data-test=firmware-notice]')).not.toBeAttached()
  await expect(page.locator('[data-test=device]')).toHaveCount(1)
})

test.describe('uncalibrated device', () => {
  test('keypad: a question whose Yes starts the calibration', async ({ page, shell, open }) => {
    scriptDevice(shell, '3k', { get_device_status_3k: status(true, true, false) })
    await connectFromList(page, shell, open)
    await expect(page.locator('.n-dialog')).toContainText('Device not calibrated. Do you want to calibrate?')
  })
  test('keyboard: a warning toast', async ({ page, shell, open }) => {
    scriptDevice(shell, 'kb', { get_device_status_kb: status(true, null, false) })
    await connectFromList(page, shell, open)
    await expect(page.locator('.n-message')).toContainText('Device not calibrated.')
  })
})

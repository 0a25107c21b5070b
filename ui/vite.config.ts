import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import VueI18nPlugin from '@intlify/unplugin-vue-i18n/vite'
import { noticesPlugins } from './scripts/notices'

// The notices of the bundled npm packages go where the build asks (KESTRIN_NOTICES_FILE);
// the package's copyright file takes them.
const noticesFile = process.env.KESTRIN_NOTICES_FILE

// The window embeds index.html, app.js (the entry module), app.css (the one
// style sheet), favicon.ico and the script chunks of the views that are not on
// screen at start, which load when first shown. Icons and images are inlined,
// and the message tables are compiled at build time so that no script is ever
// evaluated from text at run time; the message compiler itself is left out of the
// page, which has no message to compile once it runs.
export default defineConfig({
  base: './',
  plugins: [
    vue(),
    VueI18nPlugin({
      include: [fileURLToPath(new URL('./src/i18n/*.json', import.meta.url))],
      runtimeOnly: true,
      dropMessageCompiler: true,
      compositionOnly: true,
      fullInstall: false,
      strictMessage: false,
      escapeHtml: false,
    }),
    ...(noticesFile ? noticesPlugins(noticesFile) : []),
  ],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: '',
    assetsInlineLimit: 100_000_000,
    cssCodeSplit: false,
    modulePreload: false,
    reportCompressedSize: false,
    chunkSizeWarningLimit: 4096,
    target: 'es2022',
    rollupOptions: {
      output: {
        entryFileNames: 'app.js',
        chunkFileNames: '[name]-[hash].js',
        assetFileNames: (info) => (info.names?.some((n) => n.endsWith('.css')) ? 'app.css' : '[name][extname]'),
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts'],
  },
})
